pragma ComponentBehavior: Bound
import QtQuick

// What the user changed on a form and has not saved. A page fills its fields from the
// stored settings each time it is shown and each time they are sent again; a field the
// user changed keeps what was typed until a save stores it, so looking at another page
// loses nothing, while stored settings that changed meanwhile (an import, a restore, a
// save elsewhere) still reach every field the user left alone.
QtObject {
    id: form
    // The keys of the fields the user changed, each true.
    property var changed: ({})
    readonly property bool unsaved: Object.keys(changed).length > 0

    // Called by a field as the user edits it (textEdited, toggled, activated), never as a
    // page fills it.
    function touch(key) {
        if (changed[key] === true)
            return
        var next = Object.assign({}, changed)
        next[key] = true
        changed = next
    }
    function touched(key) { return changed[key] === true }
    // Runs apply() unless the user changed the field.
    function fill(key, apply) {
        if (!touched(key))
            apply()
    }
    // A save was stored: the fields it carried (every field when none are named) follow
    // the stored settings again.
    function saved(keys) {
        if (keys === undefined) {
            changed = {}
            return
        }
        var next = Object.assign({}, changed)
        for (var i = 0; i < keys.length; ++i)
            delete next[keys[i]]
        changed = next
    }
}
