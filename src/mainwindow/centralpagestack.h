#pragma once

#include <QStackedWidget>

// The central page stack of the main window. Its scroll area asks it how tall it must be at
// the width it has; a stack answers with the tallest of all its pages, also those out of
// sight, so one editor with wrapped texts opened once would make every later page scroll.
// The page in sight alone answers here.
class CentralPageStack : public QStackedWidget
{
public:
    using QStackedWidget::QStackedWidget;

    int heightForWidth(int width) const override
    {
        const QWidget *page = currentWidget();
        return page && page->hasHeightForWidth() ? page->heightForWidth(width) : -1;
    }
};
