#pragma once

#include "model/veltofile.h"
#include "scheme/schemeitemmodel.h"

#include <QMetaObject>
#include <QPointer>

class VeltoFile;

// The value of the item's channel, with the scheme's digits ("scheme_item_analog").
class SchemeItemAnalogSensorModel : public SchemeItemModel
{
    Q_OBJECT
public:
    static const QString &staticTypeName();
    const QString &getTypeName() const override { return staticTypeName(); }
    int getOrder() const override { return 0; }
    QString getItemText() override;
    QString getStateColor() override;
    QString getBkgColor() override;
    QString getFontColor() override;
};

// The caption of the item's channel ("scheme_item_caption"); drawn beneath the others.
class SchemeItemSensorCaptionModel : public SchemeItemModel
{
    Q_OBJECT
public:
    static const QString &staticTypeName();
    const QString &getTypeName() const override { return staticTypeName(); }
    int getOrder() const override { return 1; }
    QString getItemText() override;
};

// The picture of the current state of the item's discrete channel ("scheme_item_icon"): the
// local path of the state's stored file, empty while it loads (the item reports changed()
// once it has).
class SchemeItemIconSensorModel : public SchemeItemModel
{
    Q_OBJECT
public:
    static const QString &staticTypeName();
    const QString &getTypeName() const override { return staticTypeName(); }
    int getOrder() const override { return 0; }
    QString getItemText() override;

private:
    QPointer<VeltoFile> iconFile;
    QMetaObject::Connection iconConnection;
};
