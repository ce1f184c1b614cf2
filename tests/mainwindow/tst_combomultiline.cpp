// The combo box with check-box rows of the journal's object choice: what its list of ticked
// rows and its shown line hold after each kind of change, how a narrow box cuts the line, how
// a filter greys rows out at the next paint, and rows told apart by position with their ids.

#include "mainwindow/combomultiline.h"

#include <QFontMetrics>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

// Each table row of changesReachTheListAndTheLine_data() names one of these, and the test's switch
// carries it out. The switch has no default branch, so a value without a case there would leave
// the box unchanged.
enum Action {
    TickInView, // the open box's view ticks the rows named, one by one
    TickPartly, // a row goes to the partial state
    SetChecked,
    Toggle,
    UncheckAll,
    RemoveRow,
    AppendRow,
};

// The order counts as much as the texts. Tests address rows by position (0 Hall, 1 Cellar, 2 Roof,
// 3 Shack), and expected lists and lines follow this order, not the order of ticking.
const QStringList rowTexts {QStringLiteral("Hall"), QStringLiteral("Cellar"),
                            QStringLiteral("Roof"), QStringLiteral("Shack")};

// The caller owns the box. show() does not wait for the window to appear, so a test that relies on
// painting must wait for the exposure itself.
std::unique_ptr<ComboMultiline> shownBox(int width)
{
    std::unique_ptr<ComboMultiline> box(new ComboMultiline);
    box->addItems(rowTexts);
    box->resize(width, 24);
    box->show();
    return box;
}

// The model keeps ownership of the item. A row without an item gives null, and a removed row
// leaves the pointer dangling, so callers fetch it afresh for each check.
QStandardItem *rowItem(ComboMultiline *box, int row)
{
    return box->standardModel()->item(row);
}

} // namespace

// Lets QTest keep an Action in a table column and QFETCH read it back. It stands outside the
// unnamed namespace because the macro specialises a Qt template, which must be done at global
// scope.
Q_DECLARE_METATYPE(Action)

class TestComboMultiline : public QObject
{
    Q_OBJECT
private slots:
    void changesReachTheListAndTheLine_data();
    void changesReachTheListAndTheLine();
    void newRowArrivesUntickedCheckableAndNotSelectable();
    void tooWideLineIsCutToFitWithDots_data();
    void tooWideLineIsCutToFitWithDots();
    void filterGreysOutOtherRowsAtTheNextPaint();
    void rowsAreCopiedAndToldApartByPositionWithTheirIds();
};

// "shown" is the line straight after the action, "shownAfterResize" the line once the width has
// changed. They differ in two rows only, the ticks made through the view and the removed row:
// there the list is right at once while the line lags behind.
void TestComboMultiline::changesReachTheListAndTheLine_data()
{
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("argument");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("shownAfterResize");

    QTest::newRow("ticks in the open box: the list at once, the line at the next resize")
        << QStringList() << TickInView << QStringList({"Hall", "Cellar", "Roof"})
        << QStringList({"Hall", "Cellar", "Roof"}) << QString()
        << QStringLiteral("Hall, Cellar, Roof");
    QTest::newRow("a row in the partial state is not ticked")
        << QStringList({"Roof"}) << TickPartly << QStringList({"Hall"}) << QStringList({"Roof"})
        << QStringLiteral("Roof") << QStringLiteral("Roof");
    QTest::newRow("setCheckedItems with a text no row carries ticks nothing")
        << QStringList({"Cellar"}) << SetChecked << QStringList({"Attic"})
        << QStringList({"Cellar"}) << QStringLiteral("Cellar") << QStringLiteral("Cellar");
    // Hall is not named and stays, Roof is named and already ticked, Shack is new: the result is
    // the union of both lists, in row order.
    QTest::newRow("setCheckedItems never unticks the rows it does not name")
        << QStringList({"Hall", "Roof"}) << SetChecked << QStringList({"Roof", "Shack"})
        << QStringList({"Hall", "Roof", "Shack"}) << QStringLiteral("Hall, Roof, Shack")
        << QStringLiteral("Hall, Roof, Shack");
    QTest::newRow("toggle ticks an unticked row and rebuilds the line")
        << QStringList({"Roof"}) << Toggle << QStringList({"Hall"}) << QStringList({"Hall", "Roof"})
        << QStringLiteral("Hall, Roof") << QStringLiteral("Hall, Roof");
    QTest::newRow("toggle unticks a ticked row")
        << QStringList({"Hall", "Roof"}) << Toggle << QStringList({"Hall"}) << QStringList({"Roof"})
        << QStringLiteral("Roof") << QStringLiteral("Roof");
    QTest::newRow("toggle in another letter case finds no row but rebuilds the line")
        << QStringList({"Hall"}) << Toggle << QStringList({"hall"}) << QStringList({"Hall"})
        << QStringLiteral("Hall") << QStringLiteral("Hall");
    // The argument is a row number written as text. Row 0 is Hall, so the list drops to Roof at
    // once, while the line still reads "Hall, Roof" until the resize.
    QTest::newRow("removing a ticked row takes its text out of the list")
        << QStringList({"Hall", "Roof"}) << RemoveRow << QStringList({"0"}) << QStringList({"Roof"})
        << QStringLiteral("Hall, Roof") << QStringLiteral("Roof");
    QTest::newRow("a new row arrives unticked")
        << QStringList({"Hall"}) << AppendRow << QStringList({"Attic"}) << QStringList({"Hall"})
        << QStringLiteral("Hall") << QStringLiteral("Hall");
    QTest::newRow("uncheckAll empties the list and the line")
        << QStringList({"Hall", "Cellar"}) << UncheckAll << QStringList() << QStringList()
        << QString() << QString();
}

void TestComboMultiline::changesReachTheListAndTheLine()
{
    QFETCH(QStringList, ticked);
    QFETCH(Action, action);
    QFETCH(QStringList, argument);
    QFETCH(QStringList, checked);
    QFETCH(QString, shown);
    QFETCH(QString, shownAfterResize);

    // The expected lines are whole ones, so the box must be wide enough that none is cut with
    // dots.
    std::unique_ptr<ComboMultiline> box = shownBox(400);
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // With nothing to tick the call is left out, so the first table row starts from a box whose
    // line has never been set.
    if (!ticked.isEmpty())
        box->setCheckedItems(ticked);
    // Makes sure the starting state is reached before the action. The comparison is ordered, so
    // "ticked" must list its texts in row order.
    QCOMPARE(box->checkedItems(), ticked);

    QStandardItemModel *model = box->standardModel();
    switch (action) {
    case TickInView:
        // What the view's delegate does on a click: the check state of the row changes.
        for (const QString &text : argument)
            model->setData(model->index(box->findText(text), 0), Qt::Checked, Qt::CheckStateRole);
        break;
    case TickPartly:
        // findText() gives -1 for an unknown text, which makes an invalid index that setData()
        // refuses. The argument must therefore name an existing row, or the test would pass
        // without having changed anything.
        model->setData(model->index(box->findText(argument.first()), 0), Qt::PartiallyChecked,
                       Qt::CheckStateRole);
        break;
    case SetChecked:
        box->setCheckedItems(argument);
        break;
    case Toggle:
        box->toggleItem(argument.first());
        break;
    case UncheckAll:
        box->uncheckAll();
        break;
    case RemoveRow:
        box->removeItem(argument.first().toInt());
        break;
    case AppendRow:
        box->addItem(argument.first());
        break;
    }
    QCOMPARE(box->checkedItems(), checked);
    // Reads the same list by name through the meta-object, so the declared property is held to the
    // getter's answer.
    QCOMPARE(box->property("checkedItems").toStringList(), checked);
    QCOMPARE(box->shownText(), shown);
    // One pixel more than the 400 set at the start: an unchanged size would send no resize event,
    // and the line would not be rebuilt.
    box->resize(401, 24);
    QCOMPARE(box->shownText(), shownAfterResize);
}

void TestComboMultiline::newRowArrivesUntickedCheckableAndNotSelectable()
{
    std::unique_ptr<ComboMultiline> box = shownBox(300);
    box->addItem(QStringLiteral("Attic"));
    // The four first rows have the numbers 0 to 3, so the size of rowTexts, 4, is the number of
    // the added row.
    QStandardItem *item = rowItem(box.get(), rowTexts.size());
    QVERIFY(item);
    // The whole set of flags is compared, so an editable or draggable row would fail here as well
    // as a selectable one.
    QCOMPARE(item->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QCOMPARE(item->data(Qt::CheckStateRole).toInt(), 0);
    // Every row, the ones from before included.
    for (int row = 0; row < box->count(); ++row)
        QVERIFY(!(rowItem(box.get(), row)->flags() & Qt::ItemIsSelectable));
}

void TestComboMultiline::tooWideLineIsCutToFitWithDots_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("cut");
    QTest::newRow("wide enough: the whole line") << 600 << false;
    QTest::newRow("too narrow for the line: cut with dots") << 90 << true;
    QTest::newRow("too narrow for one character: only the dots") << 28 << true;
}

void TestComboMultiline::tooWideLineIsCutToFitWithDots()
{
    QFETCH(int, width);
    QFETCH(bool, cut);
    std::unique_ptr<ComboMultiline> box = shownBox(width);
    box->setCheckedItems(rowTexts);
    const QString whole = QStringLiteral("Hall, Cellar, Roof, Shack");
    const QFontMetrics metrics(box->font());
    // The line may use the width less 26 pixels: 64 of 90, and 2 of 28.
    const int available = width - 26;
    const QString shown = box->shownText();
    if (!cut) {
        QCOMPARE(shown, whole);
        return;
    }
    QVERIFY(shown.endsWith(QLatin1String("...")));
    const QString kept = shown.left(shown.size() - 3);
    QVERIFY(whole.startsWith(kept));
    // The longest start of the line that fits with the dots, not a character less.
    QVERIFY(kept.isEmpty() || metrics.horizontalAdvance(shown) <= available);
    // If "Hall, C" was kept, this is "Hall, Ce...". It has to be too wide, otherwise the cut took
    // away more than it needed to.
    const QString oneMore = whole.left(kept.size() + 1) + QStringLiteral("...");
    QVERIFY(metrics.horizontalAdvance(oneMore) > available);
    // The dots stay even where 2 pixels cannot hold them, which is why the width check above
    // excuses an empty kept part.
    if (width == 28)
        QCOMPARE(shown, QStringLiteral("..."));
}

void TestComboMultiline::filterGreysOutOtherRowsAtTheNextPaint()
{
    std::unique_ptr<ComboMultiline> box = shownBox(300);
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // repaint() paints before it returns, while update() would wait for the event loop. It does
    // nothing on a hidden widget, hence the wait for the exposure first.
    box->repaint();
    // The first paint reset the rows and left the no-filter value.
    QCOMPARE(box->filterText(), ComboMultiline::noFilter());
    // Roof does not contain "ha", so the ticked row is one that the filter will grey out.
    box->setCheckedItems({QStringLiteral("Roof")});
    box->repaint();

    box->setFilterText(QStringLiteral("ha"));
    // Nothing happens before the next paint.
    QVERIFY(rowItem(box.get(), 2)->flags() & Qt::ItemIsEnabled);
    box->repaint();
    for (int row = 0; row < rowTexts.size(); ++row) {
        // Letter case is ignored: "Hall" matches through its capital H and "Shack" from its second
        // letter, so rows 0 and 3 stay enabled and rows 1 and 2 turn grey.
        const bool shown = rowTexts.at(row).contains(QLatin1String("ha"), Qt::CaseInsensitive);
        QStandardItem *item = rowItem(box.get(), row);
        QCOMPARE(bool(item->flags() & Qt::ItemIsEnabled), shown);
        QCOMPARE(item->background().color(), shown ? QColor(Qt::white) : QColor(Qt::gray));
    }
    // Hall and Shack stay, Roof (ticked) is greyed out and keeps its tick.
    QVERIFY(rowItem(box.get(), 0)->flags() & Qt::ItemIsEnabled);
    QVERIFY(rowItem(box.get(), 3)->flags() & Qt::ItemIsEnabled);
    QCOMPARE(box->checkedItems(), QStringList({"Roof"}));

    box->setFilterText(QString());
    box->repaint();
    for (int row = 0; row < rowTexts.size(); ++row) {
        QVERIFY(rowItem(box.get(), row)->flags() & Qt::ItemIsEnabled);
        QCOMPARE(rowItem(box.get(), row)->background().color(), QColor(Qt::white));
    }
    QCOMPARE(box->filterText(), ComboMultiline::noFilter());
}

void TestComboMultiline::rowsAreCopiedAndToldApartByPositionWithTheirIds()
{
    ComboMultiline box;
    auto *source = new QStandardItemModel;
    // Two rows share the text Hall and differ only in their ids, 3 and 4, so a search by text
    // could not tell them apart.
    const QList<QPair<QString, int>> objects {
        {QStringLiteral("Hall"), 3}, {QStringLiteral("Hall"), 4}, {QStringLiteral("Roof"), 5}};
    for (const auto &object : objects) {
        auto *item = new QStandardItem(object.first);
        item->setData(uint(object.second), Qt::UserRole);
        // Ticked on purpose: the box must drop these ticks when it takes the rows over.
        item->setCheckState(Qt::Checked);
        source->appendRow(item);
    }
    box.setRowsFrom(source);
    // The giver may delete its model: the box holds copies.
    delete source;
    QCOMPARE(box.count(), 3);
    QCOMPARE(box.itemText(1), QStringLiteral("Hall"));
    QCOMPARE(box.itemData(1, Qt::UserRole).toInt(), 4);
    // Every row arrives unticked and checkable, whatever the giver's rows said.
    QVERIFY(box.checkedItems().isEmpty());
    QCOMPARE(rowItem(&box, 2)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);

    // Ticks the second Hall only. checkedData() names it by its id 4, while checkedItems() can say
    // no more than "Hall".
    box.toggleRow(1);
    QCOMPARE(box.checkedRows(), QList<int>({1}));
    QCOMPARE(box.checkedData(), QVariantList({QVariant(uint(4))}));
    QCOMPARE(box.checkedItems(), QStringList({"Hall"}));
    box.toggleRow(0);
    // Row 0 was ticked after row 1, yet its id 3 comes first: the ids follow row order, not the
    // order of ticking.
    QCOMPARE(box.checkedData(), QVariantList({QVariant(uint(3)), QVariant(uint(4))}));
    box.toggleRow(1);
    QCOMPARE(box.checkedRows(), QList<int>({0}));

    // A new filling replaces the rows; null empties the box.
    box.setRowsFrom(nullptr);
    QCOMPARE(box.count(), 0);
    QVERIFY(box.checkedItems().isEmpty());
}

// Widgets need a QApplication, which this main function creates. The moc file is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestComboMultiline)

#include "tst_combomultiline.moc"
