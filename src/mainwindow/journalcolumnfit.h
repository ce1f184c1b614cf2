#pragma once

class QTableView;

// The journal table's columns for a person who has not arranged them yet. Ids, times and
// types keep their texts whole; object, user and comment columns are as wide as their texts
// up to a bound (longer ones whole in the cell's tool tip); the description takes the rest.
// When that leaves the description too little to read, the captions go over two lines and
// the object, user and comment columns give way first, never below the longest word of their
// caption. The sections stay for the person to move and resize.
void fitJournalColumns(QTableView *table);

// True while fitJournalColumns sizes the sections: what the person does is told apart.
bool fittingJournalColumns();

// A caption cut by a narrow column shows whole in a tool tip over its section.
void showCutCaptionsInToolTips(QTableView *table);
