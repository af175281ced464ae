pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import "checks.js" as Checks

// A text field checked as the user types (checks.js): a value the program cannot store
// turns the frame red; `message` says what is wrong, and the page says it once, in a line
// of its own layout (a note floating beside the field would cover what is next to it).
// Pages send nothing while `problem` is set.
TextField {
    id: field
    property string kind: "whole"
    property int min: 0
    property int max: 65535
    // Set by the switch that turns the field off (a report not sent): the user cannot edit
    // it then, so what it holds neither holds up the form nor is marked; the page sends
    // the stored value in place of one that could not be stored (`typedProblem`).
    property bool off: false
    enabled: !off
    readonly property string typedProblem: Checks.check(kind, text, min, max)
    readonly property string problem: off ? "" : typedProblem
    // With `emptyWaits`, an empty field is not marked while the user types: only once an
    // action that needs its value was tried (`insist`), which a new keystroke takes back.
    property bool emptyWaits: false
    property bool insist: false
    onTextEdited: insist = false
    readonly property bool marked: problem !== "" && (!emptyWaits || text !== "" || insist)
    readonly property string message: !marked ? ""
        : kind === "whole" ? Lang.tr(problem).arg(min).arg(max) : Lang.tr(problem)

    implicitWidth: 90
    selectByMouse: true
    background: Rectangle {
        implicitHeight: 28
        radius: 2
        color: field.enabled ? Theme.card : Theme.background
        // A field the user cannot edit is not marked: there is nothing for them to correct.
        border.width: field.enabled && field.marked || field.activeFocus ? 2 : 1
        border.color: field.enabled && field.marked ? Theme.alarm : field.activeFocus ? Theme.accent : Theme.line
    }
}
