#include "mainwindow/itemsscrollarea.h"

namespace {
bool s_listUpdateSuspended = false;
}

void ItemsScrollArea::suspendListUpdate()
{
    s_listUpdateSuspended = true;
}

void ItemsScrollArea::resumeListUpdate()
{
    s_listUpdateSuspended = false;
}

bool ItemsScrollArea::isListUpdateSuspended()
{
    return s_listUpdateSuspended;
}
