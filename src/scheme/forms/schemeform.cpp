#include "scheme/forms/schemeform.h"

#include "base/helpers.h"
#include "base/messageboxes.h"
#include "channels/ichannel.h"
#include "model/applicationhooks.h"
#include "model/veltofile.h"
#include "scheme/forms/schemegui.h"
#include "scheme/forms/schemeitemgui.h"
#include "scheme/schemeitemmodel.h"
#include "scheme/schememodel.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "users/user.h"

#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QToolTip>

SchemeForm::SchemeForm(QWidget *parent) : IBaseDialog(parent)
{
    setObjectName(QStringLiteral("SchemeForm"));
    auto *outer = new QVBoxLayout(this);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    outer->addWidget(splitter);
    auto *top = new QWidget(splitter);
    guiLayout = new QVBoxLayout(top);
    guiLayout->setSpacing(0);
    guiLayout->setContentsMargins(0, 0, 0, 0);
    auto *bottom = new QWidget(splitter);
    top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    bottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    // The canvas takes the room; the settings below keep what they need.
    splitter->setSizes({800, 200});
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);

    auto *shortSetup = new QWidget(bottom);
    auto *grid = new QGridLayout(shortSetup);
    grid->addWidget(new QLabel(QStringLiteral("Название схемы"), shortSetup), 0, 0);
    schemeNameEdit = new QLineEdit(QStringLiteral("Схема 1"), shortSetup);
    schemeNameEdit->setObjectName(QStringLiteral("schemeNameEdit"));
    grid->addWidget(schemeNameEdit, 0, 1, 1, 5);
    delSchemeButton = new QPushButton(QStringLiteral("Удалить схему"), shortSetup);
    delSchemeButton->setObjectName(QStringLiteral("delSchemeButton"));
    grid->addWidget(delSchemeButton, 0, 6);
    moveEnabled = new QCheckBox(QStringLiteral("Перемещать датчики"), shortSetup);
    moveEnabled->setObjectName(QStringLiteral("moveEnabled"));
    grid->addWidget(moveEnabled, 0, 7);
    auto *background = new QGroupBox(QStringLiteral("Фон"), shortSetup);
    auto *backgroundLayout = new QHBoxLayout(background);
    backgroundClearButton = new QPushButton(QStringLiteral("Очистить"), background);
    backgroundClearButton->setObjectName(QStringLiteral("backgroundClearButton"));
    pictureButton = new QPushButton(QStringLiteral("Рисунок"), background);
    pictureButton->setObjectName(QStringLiteral("pictureButton"));
    backgroundLayout->addWidget(backgroundClearButton);
    backgroundLayout->addStretch(1);
    backgroundLayout->addWidget(pictureButton);
    grid->addWidget(background, 1, 0, 1, 9);
    auto *newChannel = new QGroupBox(QStringLiteral("Новый датчик"), shortSetup);
    auto *newChannelLayout = new QHBoxLayout(newChannel);
    channelsComboBox = new DBParamContainerListCombo(newChannel);
    channelsComboBox->setObjectName(QStringLiteral("channelsComboBox"));
    addButton = new QPushButton(QStringLiteral("Добавить"), newChannel);
    addButton->setObjectName(QStringLiteral("addButton"));
    newChannelLayout->addWidget(channelsComboBox, 1);
    newChannelLayout->addWidget(addButton);
    grid->addWidget(newChannel, 3, 0, 1, 9);
    bottomLayout->addWidget(shortSetup);

    auto *digits = new QGroupBox(QStringLiteral("Настройка отображения показаний"), bottom);
    digits->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *digitsLayout = new QHBoxLayout(digits);
    spnKolVoZnakov = new QSpinBox(digits);
    spnKolVoZnakov->setObjectName(QStringLiteral("spnKolVoZnakov"));
    spnKolVoZnakov->setRange(0, 2);
    spnKolVoZnakov->setValue(2);
    digitsLayout->addWidget(spnKolVoZnakov);
    digitsLayout->addWidget(
        new QLabel(QStringLiteral("Отображать количество знаков после запятой"), digits));
    digitsLayout->addStretch(1);
    bottomLayout->addWidget(digits);

    itemSetupWidget = new QWidget(bottom);
    itemSetupWidget->setObjectName(QStringLiteral("itemSetupWidget"));
    itemSetupWidget->setMinimumHeight(100);
    auto *itemLayout = new QHBoxLayout(itemSetupWidget);
    itemLayout->setSpacing(0);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(itemSetupWidget);

    connect(pictureButton, &QPushButton::clicked, this, &SchemeForm::on_pictureButton_clicked);
    connect(backgroundClearButton, &QPushButton::clicked, this,
            &SchemeForm::on_backgroundClearButton_clicked);
    connect(delSchemeButton, &QPushButton::clicked, this, &SchemeForm::on_delSchemeButton_clicked);
    connect(addButton, &QPushButton::clicked, this, &SchemeForm::on_addButton_clicked);
    connect(moveEnabled, &QCheckBox::stateChanged, this, &SchemeForm::on_moveEnabled_stateChanged);
    connect(schemeNameEdit, &QLineEdit::textEdited, this, &SchemeForm::onNameEdited);
    connect(spnKolVoZnakov, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SchemeForm::onDigitsChanged);
    User::connectCurrentUserChanged(this, SLOT(onCurrentUserChanged()));
}

SchemeForm::~SchemeForm() = default;

SchemeForm *SchemeForm::instance()
{
    return IBaseDialog::sharedInstance<SchemeForm>();
}

void SchemeForm::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setScheme(qobject_cast<SchemeModel *>(object));
}

bool SchemeForm::mayEdit() const
{
    User *user = User::currentUser();
    return scheme && user && user->canEditSchemes();
}

void SchemeForm::setScheme(SchemeModel *newScheme)
{
    if (scheme != newScheme) {
        if (scheme) {
            disconnect(scheme, nullptr, this, nullptr);
            disconnect(&scheme->getItemList(), nullptr, this, nullptr);
        }
        scheme = newScheme;
        if (scheme) {
            connect(scheme, &IDBParamContainer::changed, this, &SchemeForm::updateScheme);
            connect(&scheme->getItemList(), &DBParamContainerList::updated, this, [this] {
                // One rebuild per turn of the event loop, however many items arrived.
                if (rebuildPending)
                    return;
                rebuildPending = true;
                QTimer::singleShot(0, this, &SchemeForm::rebuildCanvas);
            });
            // A deleted scheme leaves the form unbound.
            connect(scheme, &IDBParamContainer::deleted, this, [this] { setScheme(nullptr); });
        }
    }
    channelsComboBox->setContainerList(IChannel::getChannelList());
    rebuildCanvas();
    updateScheme();
    setEditable(mayEdit());
}

void SchemeForm::rebuildCanvas()
{
    rebuildPending = false;
    if (itemRow) {
        itemRow->deleteLater();
        itemRow = nullptr;
    }
    if (canvas) {
        guiLayout->removeWidget(canvas);
        canvas->deleteLater();
        canvas = nullptr;
    }
    if (!scheme)
        return;
    canvas = new SchemeGui(scheme, this);
    canvas->setFixedHeight(false);
    guiLayout->insertWidget(0, canvas);
    connect(canvas, &SchemeGui::itemSelect, this, &SchemeForm::onItemSelected);
    on_moveEnabled_stateChanged(0);
    canvas->show();
    canvas->relayout();
}

void SchemeForm::updateScheme()
{
    if (!scheme)
        return;
    if (schemeNameEdit->text() != scheme->getCaption())
        schemeNameEdit->setText(scheme->getCaption());
    const QSignalBlocker quiet(spnKolVoZnakov);
    spnKolVoZnakov->setValue(scheme->getKolVoZnakov());
}

void SchemeForm::setEditable(bool editable)
{
    schemeNameEdit->setReadOnly(!editable);
    for (QWidget *widget :
         {static_cast<QWidget *>(addButton), static_cast<QWidget *>(delSchemeButton),
          static_cast<QWidget *>(backgroundClearButton), static_cast<QWidget *>(pictureButton),
          static_cast<QWidget *>(channelsComboBox), itemSetupWidget,
          static_cast<QWidget *>(moveEnabled), static_cast<QWidget *>(spnKolVoZnakov)})
        widget->setEnabled(editable);
    on_moveEnabled_stateChanged(0);
}

void SchemeForm::onCurrentUserChanged()
{
    setEditable(mayEdit());
}

void SchemeForm::on_moveEnabled_stateChanged(int)
{
    if (canvas)
        canvas->setMoveMode(moveEnabled->isChecked() && moveEnabled->isEnabled() && mayEdit() ? 2
                                                                                              : 0);
}

void SchemeForm::on_pictureButton_clicked()
{
    if (!mayEdit())
        return;
    const QString path
        = messageBoxes()->getOpenFileName(this, QStringLiteral("Open Image"), QString(),
                                          QStringLiteral("Image Files (*.png *.jpg *.jpeg *.bmp)"));
    if (path.isEmpty()) {
        messageBoxes()->information(nullptr, QStringLiteral("Отмена загрузки файла"),
                                    QStringLiteral("Отмена загрузки файла схемы"));
        return;
    }
    if (QFileInfo(path).size() >= VeltoFile::maxFileBytes) {
        messageBoxes()->information(nullptr, QStringLiteral("Ошибка загрузки файла"),
                                    QStringLiteral("Размер файла ограничен 500кБ"));
        return;
    }
    scheme->setImageFile(path);
}

void SchemeForm::on_backgroundClearButton_clicked()
{
    if (mayEdit())
        scheme->setImageFile(QStringLiteral(":/img/m16.bmp"));
}

void SchemeForm::on_delSchemeButton_clicked()
{
    if (mayEdit())
        confirmDeleteApplicationObject(scheme);
}

void SchemeForm::on_addButton_clicked()
{
    if (!mayEdit() || !canvas)
        return;
    const int id = channelsComboBox->getCurrentId();
    IChannel *channel = id > 0 ? IChannel::getChannelList()->getById(id) : nullptr;
    if (channel)
        canvas->addChannelItems(channel, QPoint());
}

void SchemeForm::onNameEdited()
{
    if (!mayEdit())
        return;
    QString text = schemeNameEdit->text();
    if (replaceSpecialChars(text)) {
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("Обнаруженные спецсимволы заменены на подчеркивание."));
        schemeNameEdit->setText(text);
    }
    scheme->setSchemeName(text);
}

void SchemeForm::onDigitsChanged(int digits)
{
    if (mayEdit())
        scheme->setKolVoZnakov(digits);
}

void SchemeForm::onItemSelected()
{
    if (itemRow) {
        itemRow->deleteLater();
        itemRow = nullptr;
    }
    if (!canvas)
        return;
    SchemeItemGui *selected = canvas->getSelectedItem();
    if (selected && selected->getModel()) {
        itemRow = selected->getModel()->createItemDialog(canvas);
        if (itemRow) {
            itemSetupWidget->layout()->addWidget(itemRow);
            itemRow->show();
        }
    }
    for (SchemeItemGui *widget : canvas->getItemMap()) {
        widget->setStyleSheet(widget->styleSheet()
                              + (widget == selected ? QStringLiteral("*{border: 3px solid;}")
                                                    : QStringLiteral("*{border: 1px solid;}")));
    }
}
