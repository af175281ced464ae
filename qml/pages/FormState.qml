pragma ComponentBehavior: Bound
import QtQuick

// What the user changed on a form and has not saved. A page fills its fields from the
// stored settings each time it is shown and each time they are sent again; a field the
// user changed keeps what was typed until a save stores it, so looking at another page
// loses nothing, while stored settings that changed meanwhile (an import, a restore, a
// save elsewhere) still reach every field the user left alone.
//
// A field is changed while it differs from what it showed when last filled: one ticked
// and unticked again, or typed back to what it held, is not. A field the page fills
// without saying how to read it back counts as changed from its first edit until a save.
// A field the user holds changed is not filled again, so what it is compared with stays
// what it showed before; a stored value that changed meanwhile reaches it once it is back.
QtObject {
    id: form
    // The keys of the fields that differ from what is stored, each true.
    property var changed: ({})
    readonly property bool unsaved: Object.keys(changed).length > 0
    // By key: how to read the field's value, how to fill it again, and what it showed when
    // last filled. Plain stores, never bound to: only `changed` is watched.
    property var readers: ({})
    property var fillers: ({})
    property var filled: ({})

    function same(a, b) { return JSON.stringify(a) === JSON.stringify(b) }
    function mark(key, on) {
        if ((changed[key] === true) === on)
            return
        var next = Object.assign({}, changed)
        if (on)
            next[key] = true
        else
            delete next[key]
        changed = next
    }

    // Called by a field as the user edits it (textEdited, toggled, activated), never as a
    // page fills it.
    function touch(key) {
        var read = readers[key]
        mark(key, read === undefined || !(key in filled) || !same(read(), filled[key]))
    }
    function touched(key) { return changed[key] === true }
    // Runs apply() unless the user changed the field; read(), when given, returns the
    // field's value, so that an edit back to what was filled is no change.
    function fill(key, apply, read) {
        fillers[key] = apply
        if (read !== undefined)
            readers[key] = read
        if (touched(key))
            return
        apply()
        if (read !== undefined)
            filled[key] = read()
    }
    // The field shows what was last filled again, as if never edited.
    function revert(key) {
        mark(key, false)
        var apply = fillers[key]
        if (apply === undefined)
            return
        apply()
        if (readers[key] !== undefined)
            filled[key] = readers[key]()
    }
    // A save was stored: the fields it carried (every field when none are named) follow
    // the stored settings again, and what they show is what is stored.
    function saved(keys) {
        var names = keys !== undefined ? keys : Object.keys(readers)
        for (var i = 0; i < names.length; ++i) {
            if (readers[names[i]] !== undefined)
                filled[names[i]] = readers[names[i]]()
        }
        if (keys === undefined) {
            changed = {}
            return
        }
        var next = Object.assign({}, changed)
        for (var j = 0; j < keys.length; ++j)
            delete next[keys[j]]
        changed = next
    }
}
