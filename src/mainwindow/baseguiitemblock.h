#pragma once

#include <QFrame>
#include <QPointer>

class IDBParamContainer;
class QLabel;
class QVBoxLayout;

// The side-list block of an object: a framed widget with the object's caption in bold and,
// below it, an area that holds the block's child lists. The caption follows the object's
// changed().
class BaseGuiItemBlock : public QFrame
{
    Q_OBJECT
public:
    explicit BaseGuiItemBlock(QWidget *parent = nullptr);
    ~BaseGuiItemBlock() override;

    // Binds the block to the object (or none): the previous object's signals no longer
    // reach it, and the object's caption is shown at once.
    void setObject(IDBParamContainer *object);
    IDBParamContainer *object() const { return m_object.data(); }

    QLabel *captionLabel() const { return m_caption; }
    // Where the child lists go.
    QVBoxLayout *childArea() const { return m_children; }

public slots:
    void updateCaption();

private:
    QPointer<IDBParamContainer> m_object;
    QLabel *m_caption = nullptr;
    QVBoxLayout *m_children = nullptr;
};
