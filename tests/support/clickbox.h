#pragma once

#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

// A press on a check box's indicator, where a person clicks: the middle of a box that its
// layout made wide lies outside what the box takes as a hit.
inline void clickBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator
        = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}
