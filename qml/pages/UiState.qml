pragma ComponentBehavior: Bound
pragma Singleton
import QtQuick
import "fields.js" as Fields

// What every page may need to know of the window and the device at once: whether the
// window is on screen (nothing is asked for while it is not), and the device's present
// state as the program reports it once a second (the link state and the alarm bits or
// slots that are set now).
QtObject {
    property bool onScreen: true
    // Moves when the device values the live pages show have changed.
    property int deviceRevision: 0
    // Whether Theme.shownLog's debug lines are on (the program says so at start).
    property bool traceShown: true
    // The program's context objects "qmlobject" and "serial" once it has published them
    // (null before): pages connect to these rather than to the names.
    property QtObject bridge: null
    property QtObject device: null
    // The question on screen, which holds the keyboard until it is answered; null when none.
    property QtObject question: null

    // "" before the first report, then "1" connecting, "2" communicating, "3" lost.
    property string comm: ""
    property string family: "ups"
    // The family code the program reports ("0" three-phase UPS, "1" single-phase UPS,
    // "2" inverter; "" before it has): it says how the device's registers are read.
    property string familyCode: ""
    property var active: []
    // Why the link is down, when the program knows.
    property string reason: ""
    // The latest command word the device did not get ({ time, command, reason }), null
    // once a later word went out.
    property var unsent: null

    readonly property bool communicating: comm === "2"
    // The active conditions as { index, label, kind } with kind "fault" or "state",
    // faults first.
    readonly property var conditions: Fields.conditions(family, active)
    readonly property var faults: conditions.filter(function (c) { return c.kind === "fault" })
    readonly property var states: conditions.filter(function (c) { return c.kind !== "fault" })
    // An active alarm or the lost link: what the warning list names even once it is cleared.
    readonly property bool needsAttention: comm === "3" || communicating && faults.length > 0

    // The program's status text (ui/devicestatus.h).
    function show(text) {
        var status
        try {
            status = JSON.parse(text)
        } catch (e) {
            console.warn("device status is no JSON:", text)
            return
        }
        comm = String(status.comm)
        family = status.family === "inverter" ? "inverter" : "ups"
        active = Array.isArray(status.active) ? status.active : []
        reason = status.reason || ""
        unsent = status.unsent || null
        if (traceShown)
            console.debug(Theme.shownLog, "status: comm=" + comm + " active=" + active.join(",") + " reason=" + reason)
    }

    // "Communicating" and the like, the reason when the link is down, for one line.
    function linkText() {
        if (comm === "2")
            return Lang.tr("Communicating")
        if (comm === "3")
            return Lang.tr("Communication lost")
        return Lang.tr("Connecting")
    }
    // "Command not sent (time): what: why", or "Command sent without confirmation ...", for
    // the pages that send commands; "" when none.
    function unsentText() {
        if (unsent === null)
            return ""
        var what = unsent.command !== "" ? unsent.command : Lang.tr("Working mode hours")
        var heading = unsent.unconfirmed === true ? "Command sent without confirmation" : "Command not sent"
        return Lang.tr(heading) + " (" + unsent.time + "): " + what + ": " + Lang.reason(unsent.reason)
    }
    function reasonText() {
        if (reason === "")
            return ""
        if (reason === "no reply")
            return Lang.tr("The device does not answer")
        return Lang.tr("Cannot open the port") + ": " + reason
    }
}
