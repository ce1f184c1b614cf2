#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

class IChannel;
class SchemeGui;
class SchemeItemModel;

// The widget of one scheme item on a canvas, a child of its picture label, placed at the
// item's fractions of the picture rectangle.
class SchemeItemGui : public QLabel
{
    Q_OBJECT
public:
    SchemeItemGui(SchemeItemModel *model, SchemeGui *canvas);
    ~SchemeItemGui() override;

    SchemeItemModel *getModel() const { return model; }
    IChannel *getChannel() const { return channel; }
    void updatePosition();
    // Writes the widget's place into the model; nothing while the picture is empty.
    void storePosition();
    virtual void updateView() { updatePosition(); }

public slots:
    virtual void valueChanged() = 0;
    virtual void modelChanged();

protected:
    QPointer<SchemeItemModel> model;
    SchemeGui *canvas = nullptr;
    QPointer<IChannel> channel;
    QTimer refreshTimer;
};

// A value ("Value") or caption ("Caption") item: the model's text in the model's colours.
class SchemeItemGuiText : public SchemeItemGui
{
    Q_OBJECT
public:
    SchemeItemGuiText(SchemeItemModel *model, SchemeGui *canvas, const QString &kind);
    void updateView() override;
    const QString &getKind() const { return kind; }

public slots:
    void valueChanged() override;

private:
    // Whether the style sheet changed.
    bool setStyleIfChanged(const QString &style);
    QString kind;
    // Whether the widget has been sized to its text once.
    bool sized = false;
};

// A state icon item: the picture of the channel's state, scaled to the item's height. The
// caches are keyed by path and content hash, so a picture loaded anew is read again.
class SchemeItemGuiImage : public SchemeItemGui
{
    Q_OBJECT
public:
    SchemeItemGuiImage(SchemeItemModel *model, SchemeGui *canvas);
    void updateView() override;

public slots:
    void valueChanged() override;

private:
    void showIcon();
    QHash<QString, QImage> imageCache;
    QHash<QString, QPixmap> pixmapCache;
};
