#pragma once

#include "model/idbparamcontainer.h"

// The least concrete object: a type name, an optional caption and an order number.
class TestContainer : public IDBParamContainer
{
public:
    explicit TestContainer(const QString &type = QStringLiteral("testObject"),
                           const QString &caption = QString())
        : m_type(type), m_caption(caption.isEmpty() ? type : caption)
    { }
    const QString &getTypeName() const override { return m_type; }
    const QString &getCaption() const override { return m_caption; }
    void afterDelete() override { }
    void setOrder(int order) override { m_order = order; }
    int getOrder() const override { return m_order; }

private:
    QString m_type;
    QString m_caption;
    int m_order = 0;
};
