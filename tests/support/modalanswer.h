#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Answers the next modal dialog from inside its loop: once `run` shows the dialog, `answer`
// gets the active modal widget. A dialog the answer leaves open is rejected later, so that
// a failing test does not hang the run.
struct ModalAnswer
{
    bool found = false;
    bool leftOpen = false;
};

inline ModalAnswer answerNextModal(const std::function<void()> &run,
                                   const std::function<void(QDialog *)> &answer)
{
    ModalAnswer state;
    QTimer::singleShot(0, [&state, answer] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        state.found = true;
        answer(dialog);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&state] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            state.leftOpen = true;
            dialog->reject();
        }
    });
    guard.start(30000);
    run();
    // Lets the answer run when `run` opened no loop of its own.
    QCoreApplication::processEvents();
    return state;
}
