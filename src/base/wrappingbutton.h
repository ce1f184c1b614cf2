#pragma once

#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <climits>
#include <type_traits>

// A check box or radio button whose caption goes on over further lines when its layout gives
// it less than the caption's width, as a word-wrapped label does, instead of being cut: a
// long caption no longer makes its form wider than a small screen. The caption, the state and
// the signals are the button's own; a press anywhere on the caption toggles it.
template<class Button> class WrappingButton : public Button
{
    static constexpr bool isRadio = std::is_base_of<QRadioButton, Button>::value;

public:
    explicit WrappingButton(QWidget *parent = nullptr) : Button(parent) { wrapCaption(); }
    explicit WrappingButton(const QString &text, QWidget *parent = nullptr) : Button(text, parent)
    {
        wrapCaption();
    }

    QSize sizeHint() const override { return sizeForTextWidth(INT_MAX / 4); }
    QSize minimumSizeHint() const override { return sizeForTextWidth(longestWordWidth()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return sizeForTextWidth(qMax(1, width - decorationWidth())).height();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        this->initStyleOption(&option);
        const QString caption = option.text;
        // The indicator as the style draws it, then the caption wrapped beside it.
        option.text.clear();
        painter.drawControl(isRadio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, option);
        option.text = caption;
        const QRect room = this->style()->subElementRect(
            isRadio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, this);
        painter.drawItemText(
            room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
            option.palette, option.state & QStyle::State_Enabled, caption, QPalette::WindowText);
    }

    bool hitButton(const QPoint &pos) const override { return this->rect().contains(pos); }

private:
    // A button keeps at least the width of its caption on one line and one line's height; this
    // one may be narrower and is as tall as its caption at the width it gets.
    void wrapCaption()
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        this->setSizePolicy(policy);
    }

    QSize sizeForTextWidth(int textWidth) const
    {
        QStyleOptionButton option;
        this->initStyleOption(&option);
        const QSize text = this->fontMetrics()
                               .boundingRect(QRect(0, 0, textWidth, INT_MAX / 4),
                                             Qt::TextWordWrap | Qt::TextShowMnemonic, this->text())
                               .size();
        return this->style()->sizeFromContents(
            isRadio ? QStyle::CT_RadioButton : QStyle::CT_CheckBox, &option, text, this);
    }

    // What the style puts beside the caption: the indicator, its spacing and the margins.
    int decorationWidth() const
    {
        QStyleOptionButton option;
        this->initStyleOption(&option);
        return this->style()
            ->sizeFromContents(isRadio ? QStyle::CT_RadioButton : QStyle::CT_CheckBox, &option,
                               QSize(0, this->fontMetrics().height()), this)
            .width();
    }

    int longestWordWidth() const
    {
        int widest = 0;
        for (const QString &word : this->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = qMax(widest, this->fontMetrics().horizontalAdvance(word));
        return widest;
    }
};

// The names the forms give them.
using WrappingCheckBox = WrappingButton<QCheckBox>;
using WrappingRadioButton = WrappingButton<QRadioButton>;
