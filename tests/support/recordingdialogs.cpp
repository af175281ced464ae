/*
 * Implements the test double for the dialogs interface. File dialog calls are appended to
 * openCalls or saveCalls and answered at once with openAnswer or saveAnswer. Each message box is
 * snapshotted into a BoxSeen, given an answer button (by buttonAnswer's text, by boxAnswer's role,
 * or by a real Enter press) and appended to boxes. Then, if set, it is grabbed to a picture and
 * whileOpen is run. titles(), texts() and icons() project boxes into plain lists for comparisons.
 */
#include "tests/support/recordingdialogs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include <tuple>
#include <utility>

bool RecordingDialogs::FileCall::operator==(const FileCall &o) const
{
    // Parent is compared as a pointer and the rest as text, so a test can compare a whole expected
    // call with ==.
    return std::tie(parent, caption, dir, filter) == std::tie(o.parent, o.caption, o.dir, o.filter);
}

bool RecordingDialogs::BoxSeen::operator==(const BoxSeen &o) const
{
    return std::tie(parent, title, text, styleSheet, defaultButton, icon, buttons, informativeText, escapeButton)
        == std::tie(o.parent, o.title, o.text, o.styleSheet, o.defaultButton, o.icon, o.buttons, o.informativeText,
                    o.escapeButton);
}

QStringList RecordingDialogs::titles() const
{
    QStringList out;
    for (const BoxSeen &b : boxes)
        out << b.title;
    return out;
}

QStringList RecordingDialogs::texts() const
{
    QStringList out;
    for (const BoxSeen &b : boxes)
        out << b.text;
    return out;
}

QList<QMessageBox::Icon> RecordingDialogs::icons() const
{
    QList<QMessageBox::Icon> out;
    for (const BoxSeen &b : boxes)
        out << b.icon;
    return out;
}

QString RecordingDialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                          const QString &filter)
{
    openCalls.append({parent, caption, dir, filter});
    return openAnswer;
}

QString RecordingDialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                          const QString &filter)
{
    saveCalls.append({parent, caption, dir, filter});
    return saveAnswer;
}

QAbstractButton *RecordingDialogs::execMessageBox(QMessageBox &box)
{
    // The snapshot is taken before Enter or the check box can change the box; its buttons list is
    // filled by the loop below.
    BoxSeen seen{box.parentWidget(), box.windowTitle(), box.text(), box.styleSheet(),
                 box.defaultButton() ? box.defaultButton()->text() : QString(), box.icon(), {}, box.informativeText(),
                 box.escapeButton() ? box.escapeButton()->text() : QString()};
    QAbstractButton *answer = nullptr;
    // When several buttons match, the last one in box.buttons() order wins. Close matches no role,
    // so with no buttonAnswer the answer stays nullptr.
    for (QAbstractButton *b : box.buttons()) {
        seen.buttons.append(b->text());
        const QMessageBox::ButtonRole role = box.buttonRole(b);
        if (buttonAnswer.isEmpty() ? (boxAnswer == Accept && role == QMessageBox::AcceptRole)
                                         || (boxAnswer == Reject && role == QMessageBox::RejectRole)
                                   : b->text() == buttonAnswer)
            answer = b;
    }
    // Enter replaces the answer chosen above: it becomes whatever button the box reports as
    // clicked after the key, or nullptr if the key clicked none.
    if (pressEnter) {
        box.show();
        QWidget *focused = box.focusWidget();
        auto *button = qobject_cast<QAbstractButton *>(focused);
        focusedButtons.append(button ? button->text() : QString());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        // The events are sent synchronously to the widget with focus, or to the box itself when
        // nothing has focus.
        QCoreApplication::sendEvent(focused ? focused : &box, &press);
        QCoreApplication::sendEvent(focused ? focused : &box, &release);
        answer = box.clickedButton();
        enterAnswers.append(answer ? answer->text() : QString());
        box.hide();
    }
    // The tick stays on the box for the caller to read after this returns; it is not part of the
    // recorded BoxSeen.
    if (tickCheckBox && box.checkBox())
        box.checkBox()->setChecked(true);
    boxes.append(seen);
    if (!grabTo.isEmpty()) {
        // std::exchange empties grabTo, so only the next box is grabbed.
        const QString path = std::exchange(grabTo, QString());
        QDir().mkpath(QFileInfo(path).absolutePath());
        box.show();
        box.grab().save(path);
        box.hide();
    }
    // The function is moved out and cleared before it runs, so a box it opens in turn does not run
    // it again. It runs after boxes.append, so it already sees this box recorded.
    if (whileOpen) {
        auto act = std::move(whileOpen);
        whileOpen = nullptr;
        act();
    }
    return answer;
}
