pragma ComponentBehavior: Bound
import QtQuick

// The program's word on a page's last save: each setter says, before it returns, whether
// every file took the change. Set `target` to the object whose setters the page calls and
// `settings` to the names they report under; call expect() just before the save.
QtObject {
    id: reply
    property QtObject target: null
    property var settings: []
    // Why the last save was not stored, as the program said it; "" when it was (or none yet).
    property string failure: ""
    // What the program warned of the last save when it was stored and is in force (a sync
    // that failed: it may not survive a power cut); "" when there is nothing to say.
    property string warning: ""
    // Whether the save also carries a command to the device (the controls): a save that
    // fails then sends nothing either, and the line says so.
    property bool sendsCommand: false
    // The line a page shows for it; "" when there is nothing to say.
    readonly property string text: failure === ""
        ? (warning === "" ? ""
           : sendsCommand ? Lang.tr("Saved and sent to the device: %1.").arg(Lang.reason(warning))
           : Lang.tr("Saved: %1.").arg(Lang.reason(warning)))
        : sendsCommand ? Lang.tr("Not saved: %1. Nothing was sent to the device; the previous settings stay in force.").arg(Lang.reason(failure))
        : Lang.tr("Not saved: %1. The previous settings stay in force.").arg(Lang.reason(failure))
    // From a save (begin()) until the settings reply after it has been shown (end()).
    property bool saving: false

    function expect() {
        failure = ""
        warning = ""
    }
    function begin() {
        expect()
        saving = true
    }
    // Asked by the page as the settings reply after a save arrives: "failed" when the save
    // was not stored, and the page then leaves its fields as typed, for another try, rather
    // than fill them with the settings in force; "stored" when it was, and the fields it
    // carried follow the stored settings again; "" when no save was on its way. Ends the
    // save.
    function end() {
        var outcome = !saving ? "" : failure !== "" ? "failed" : "stored"
        saving = false
        return outcome
    }

    property Connections replies: Connections {
        target: reply.target
        function onSigSaveResult(setting, failed, warned) {
            if (reply.settings.indexOf(setting) < 0)
                return
            reply.failure = failed
            reply.warning = warned
        }
    }
}
