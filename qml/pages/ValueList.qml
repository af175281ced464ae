pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import "replies.js" as Replies
import "fields.js" as Fields

// The items of one tagged-value reply, in reply order, as label and value rows. `fields`
// names the keys the page knows: { key: { label, unit, kind } }; kind "flag" shows 1/0 as
// yes/no, "fault" as fault/normal. Unknown keys are shown under their own name.
// A positioner, not a layout: rows added while the page is being built are placed too.
Column {
    id: grid
    property var fields: ({})
    property var items: []
    // Shown when the reply has no items: the device is not communicating, or it reports
    // nothing in this area.
    property string emptyText: Lang.tr("No data: the device is not communicating or does not report these values.")
    property int labelWidth: 170
    // In a layout that gives it the width of its card: the values take what the labels
    // leave, and a long one wraps only where the card is narrow.
    property bool fillsWidth: false
    Layout.fillWidth: fillsWidth
    Layout.preferredWidth: fillsWidth ? 0 : -1
    readonly property int columnGap: 12
    // Else wide enough for a three-phase value with its unit ("230.1/229.8/231.0 V").
    property int valueWidth: fillsWidth ? Math.max(0, width - labelWidth - columnGap) : 220
    property int emptyWidth: fillsWidth ? width : 420
    // The inverter family: its values come in its own units (W where a UPS reports kW),
    // and it sends state codes where the UPS families send 0/1 status bits.
    property bool inverter: false
    property bool codesAsText: inverter
    // The family code the program reports: which registers the values come from.
    property string family: UiState.familyCode
    // The rows of the last reply while the link is down: their values read "-".
    property bool stale: false

    spacing: 5

    function show(text) {
        var received = Replies.tagged(text)
        // Not communicating, the program sends nothing: keep the rows, drop the values.
        stale = received.length === 0 && !UiState.communicating && items.length > 0
        if (!stale)
            items = received
    }

    // The rows follow items in place: a row whose key and value are unchanged is left
    // alone, one whose value changed updates that value only, so that a reply that
    // repeats the last one rebuilds nothing.
    onItemsChanged: {
        var n = items.length
        for (var i = 0; i < n; ++i) {
            var item = items[i]
            if (i >= rows.count) {
                rows.append({ key: item.key, value: item.value })
                continue
            }
            var row = rows.get(i)
            if (row.key !== item.key)
                rows.set(i, { key: item.key, value: item.value })
            else if (row.value !== item.value)
                rows.setProperty(i, "value", item.value)
        }
        if (rows.count > n)
            rows.remove(n, rows.count - n)
    }
    ListModel { id: rows }

    function labelText(key) {
        var field = fields[key]
        if (!field)
            return key
        return Lang.tr(codesAsText && field.codeLabel !== undefined ? field.codeLabel : field.label)
    }

    function unitOf(field) {
        return inverter && field.inverterUnit !== undefined ? field.inverterUnit : field.unit
    }

    // A part that an active alarm names is at fault, whatever its own row says: the two
    // come from different reads.
    function alarmNames(field) {
        if (field === undefined || field.alarm === undefined || !UiState.communicating)
            return false
        return UiState.faults.some(function (c) { return c.label === field.alarm })
    }

    function valueText(item) {
        if (stale)
            return "-"
        var field = fields[item.key]
        if (field && field.kind === "fault" && alarmNames(field))
            return codesAsText ? Lang.tr("Fault") + " (" + Fields.codeText(item.value, Lang.tr) + ")" : Lang.tr("Fault")
        if (field && codesAsText && (field.kind === "flag" || field.kind === "fault"))
            return Fields.codeText(item.value, Lang.tr)
        if (field && field.kind === "mode")
            return Fields.codeText(item.value, Lang.tr)
        if (field && field.kind === "flag")
            return item.value === "1" ? Lang.tr("Yes") : Lang.tr("No")
        if (field && field.kind === "fault")
            return item.value === "1" ? Lang.tr("Fault") : Lang.tr("Normal")
        if (field && field.kind === "comm")
            return Lang.tr(Fields.commStateText(item.value))
        // Identity texts come padded with NUL characters to their register count.
        var value = item.value.replace(/\u0000/g, "").trim()
        return Fields.shownText(field, value, field ? unitOf(field) : undefined, Lang.tr, family)
    }

    function implausible(item) {
        var field = fields[item.key]
        return !stale && field !== undefined && field.kind === undefined
            && Fields.shown(field, item.value, unitOf(field), Lang.tr, family).implausible
    }

    function valueColor(item) {
        var field = fields[item.key]
        if (stale)
            return Theme.muted
        if (implausible(item))
            return Theme.warn
        if (field && field.kind === "fault" && alarmNames(field))
            return Theme.alarm
        if (field && field.kind === "fault" && !codesAsText)
            return item.value === "1" ? Theme.alarm : Theme.good
        if (field && field.kind === "comm")
            return item.value === "2" ? Theme.good : Theme.alarm
        return Theme.text
    }

    Text {
        visible: grid.items.length === 0
        width: grid.emptyWidth
        wrapMode: Text.Wrap
        text: grid.emptyText
        color: Theme.muted
        font.pixelSize: Theme.fontSize
    }
    Repeater {
        model: rows
        delegate: Row {
            id: valueRow
            required property string key
            required property string value
            // What the value functions take: the row's item.
            readonly property var modelData: ({ key: key, value: value })
            spacing: grid.columnGap
            Text {
                width: grid.labelWidth
                elide: Text.ElideRight
                text: grid.labelText(valueRow.modelData.key)
                color: Theme.muted
                font.pixelSize: Theme.fontSize
            }
            Text {
                objectName: "value_" + valueRow.modelData.key
                width: grid.valueWidth
                // A value longer than its column (three phases marked implausible) goes on
                // to a second line rather than lose its end, broken between two values.
                wrapMode: Text.WordWrap
                text: Fields.breakable(grid.valueText(valueRow.modelData))
                color: grid.valueColor(valueRow.modelData)
                font.pixelSize: Theme.fontSize
                font.bold: true
            }
        }
    }
}
