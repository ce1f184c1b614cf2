#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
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
// item's fractions of the picture rectangle. It paints its own background and frame: a light
// grey ground in a thin black frame unless the item gives colours, a wider frame while the item
// is chosen in the scheme window. A canvas holds hundreds of items refreshed with every value,
// which per-widget style sheets made slow to open and to repaint.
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
    // The chosen item of the scheme window is drawn in a wider frame.
    void setSelected(bool selected);
    bool isSelected() const { return selected; }
    // What the item paints under its text or picture; an invalid colour: the light grey ground.
    QColor getBackgroundLeft() const { return backgroundLeft; }
    QColor getBackgroundRight() const { return backgroundRight; }

public slots:
    virtual void valueChanged() = 0;
    virtual void modelChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Moves the widget, as little as it takes, so that it lies whole on the picture.
    void keepInside();
    // Sets the text colour (invalid: the inherited one) and the background, one colour or a
    // gradient from left to right (invalid: the light grey ground); repaints on a change.
    void setLook(const QColor &text, const QColor &left, const QColor &right);
    // Sets the font, with the room a framed label keeps beside its text; true when it changed.
    bool setItemFont(const QFont &chosen);
    // The indent and right room a framed label keeps beside its text in the current font.
    void updateTextRoom();

    // The frame of a chosen item and of any other.
    static constexpr int chosenBorderWidth = 3;
    int borderWidth() const { return selected ? chosenBorderWidth : 1; }

    QPointer<SchemeItemModel> model;
    SchemeGui *canvas = nullptr;
    QPointer<IChannel> channel;
    QTimer refreshTimer;

private:
    void updateMargins();
    // Room kept right of a text beside the frame.
    int textRoomRight = 0;
    QFont chosenFont;
    bool fontChosen = false;
    QColor textColor;
    QColor backgroundLeft;
    QColor backgroundRight;
    QBrush background;
    bool selected = false;
};

// A value ("Value") or caption ("Caption") item: the model's text in the model's colours.
class SchemeItemGuiText : public SchemeItemGui
{
    Q_OBJECT
public:
    SchemeItemGuiText(SchemeItemModel *model, SchemeGui *canvas, const QString &kind);
    void updateView() override;
    const QString &getKind() const { return kind; }
    // The font a text item is drawn in on a picture of that height.
    static QFont itemFont(const SchemeItemModel *model, int pictureHeight);
    // The width of a text item showing the text whole in that font, frame and room included.
    static int itemWidth(const QFont &font, const QString &text);

public slots:
    void valueChanged() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows the text whole where the picture is wide enough for it, else cut at its end with
    // the whole in the tool tip; sized to it once shown.
    void showText(const QString &whole);
    QString kind;
    // The model's text as last shown, whole or cut.
    QString wholeText;
    // The picture width the shown text was fitted to.
    int fittedWidth = -1;
    // The colour texts of the item last shown and what they were read as.
    QString shownBackground;
    QString shownFontColor;
    bool colorsRead = false;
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
