#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class OtherSetups;
}

class QStackedWidget;

// The last settings page, "Другие настройки": a column of buttons, each showing one settings
// form in the main window's central page stack, then the export of all settings and the
// connection manager. The forms belong to folders above this one, which hand their makers in
// at start-up; a button without a maker is hidden ("Прокси клиент" always is). Each form exists
// once for the run: the first press makes it, every press reloads it from its source and shows it,
// so the stack holds it once. The page itself is made anew with the settings tool box; the forms
// outlive it.
class OtherSetups : public QWidget
{
    Q_OBJECT
public:
    // Gives the form to show for a press: `made` is the form a press made before, or null on
    // the first press (or when that form is gone); the maker makes the form when needed,
    // reloads it and returns it.
    using FormMaker = std::function<QWidget *(QWidget *made)>;

    explicit OtherSetups(QWidget *parent = nullptr);
    ~OtherSetups() override;

    // Installs the maker of the button's form; an empty one takes the button away. A form
    // made by the maker replaced is not shown again.
    static void setFormMaker(const QString &buttonName, FormMaker maker);
    // The maker for a form class that reloads itself by one of its operations.
    template<class Form> static void setForm(const QString &buttonName, void (Form::*reload)())
    {
        setFormMaker(buttonName, [reload](QWidget *made) -> QWidget * {
            auto *form = qobject_cast<Form *>(made);
            if (!form)
                form = new Form;
            (form->*reload)();
            return form;
        });
    }
    static bool hasFormMaker(const QString &buttonName);

    // Writes every setting into the folder and returns the problems it met (none: all went
    // through); the application installs it. Without it the export button is hidden.
    using ExportHook = std::function<QStringList(const QString &folder)>;
    static void setExportHook(ExportHook hook);

    // What a press of the button does: the button's form, made on the first call and
    // reloaded, becomes the current page of the stack (the main window's central stack when
    // none is given). The form, or null when the button has no maker.
    static QWidget *showForm(const QString &buttonName, QStackedWidget *stack = nullptr);

private slots:
    // "Экспорт настроек": the administrator only, into <program folder>/AllData.
    void exportSettings();
    // "Отчет о конфигурации": the administrator, or a user who may edit reports or the
    // system, writes the report into a folder of their choice.
    void saveConfigurationReport();
    // "Управление соединениями": the connection manager, modal.
    void openConnectionManager();

private:
    std::unique_ptr<Ui::OtherSetups> ui;
    // The file the last report was written to.
    QString reportPath;
};
