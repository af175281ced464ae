pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// One page of history rows under their headings. The first `pinned` columns (the time, on
// event pages also the event) stay in place while the others scroll sideways, so a row
// never loses what it is about. Each column is as wide as its widest cell; a long heading
// takes two lines instead of widening its column.
//
// The table takes the keyboard by Tab like a field: a cell is current, framed while the
// table has the keyboard, and the arrows move it through rows and columns, Home and End to
// the first and last column, PageUp and PageDown to the first and last row. The current
// cell is scrolled into view sideways here; `cellShown` hands its place to the page, which
// scrolls it into view up and down.
Item {
    id: table
    property var headings: []
    property var rows: []
    // The cells whose figure cannot be right, as "row_column": true; drawn as the live
    // pages draw such a value.
    property var marks: ({})
    property int pinned: 1
    // The rows the table has room for; a page sets the rows of a full page, so the last,
    // shorter page leaves the buttons below where they were.
    property int rowSlots: rows.length
    // A page may give the rows more height to fill the room it has.
    property int rowHeight: 30
    readonly property int headerHeight: 44
    readonly property int padding: 8
    // A heading wider than this breaks into two lines rather than widen its column.
    readonly property int wrapWidth: 110
    // A cell wider than this (a long event text) is cut short; the rest stays readable.
    readonly property int maxCellWidth: 300
    readonly property int columnCount: headings.length
    readonly property int pinnedCount: Math.min(pinned, columnCount)
    readonly property var widths: columnWidths(width)
    readonly property int pinnedWidth: spanWidth(0, pinnedCount)
    readonly property bool scrolls: scroller.contentWidth > scroller.width + 0.5
    implicitHeight: headerHeight + rowSlots * rowHeight + (scrolls ? 14 : 0)

    property int currentRow: 0
    property int currentColumn: 0
    // The rows and columns of the moment: a new page or kind may have fewer.
    readonly property int shownRow: Math.max(0, Math.min(currentRow, rows.length - 1))
    readonly property int shownColumn: Math.max(0, Math.min(currentColumn, columnCount - 1))
    readonly property bool cursorShown: activeFocus && rows.length > 0 && columnCount > 0
    // The current cell's top and height in the table, for the page to scroll to.
    signal cellShown(real top, real height)

    activeFocusOnTab: true
    function moveTo(row, column) {
        currentRow = Math.max(0, Math.min(row, rows.length - 1))
        currentColumn = Math.max(0, Math.min(column, columnCount - 1))
        showCurrent()
    }
    function showCurrent() {
        if (!cursorShown)
            return
        var c = shownColumn
        if (c >= pinnedCount) {
            var left = spanWidth(pinnedCount, c)
            var right = left + (widths[c] || 0)
            if (left < scroller.contentX)
                scroller.contentX = left
            else if (right > scroller.contentX + scroller.width)
                scroller.contentX = Math.min(left, right - scroller.width)
        }
        cellShown(headerHeight + shownRow * rowHeight, rowHeight)
    }
    Keys.onPressed: function (event) {
        if (rows.length === 0 || columnCount === 0 || event.modifiers !== Qt.NoModifier)
            return
        var row = shownRow
        var column = shownColumn
        switch (event.key) {
        case Qt.Key_Up: row -= 1; break
        case Qt.Key_Down: row += 1; break
        case Qt.Key_Left: column -= 1; break
        case Qt.Key_Right: column += 1; break
        case Qt.Key_Home: column = 0; break
        case Qt.Key_End: column = columnCount - 1; break
        case Qt.Key_PageUp: row = 0; break
        case Qt.Key_PageDown: row = rows.length - 1; break
        default: return
        }
        moveTo(row, column)
        event.accepted = true
    }
    // Another kind of rows: their columns are others, so the table starts again at the
    // first cell, scrolled back to its left edge.
    function restart() {
        currentRow = 0
        currentColumn = 0
        scroller.contentX = 0
    }
    // After the page has brought the table itself into view.
    onActiveFocusChanged: if (activeFocus) Qt.callLater(showCurrent) // qmllint disable
    onRowsChanged: if (currentRow >= rows.length) currentRow = Math.max(0, rows.length - 1)

    FontMetrics {
        id: cellFont
        font.pixelSize: Theme.fontSize - 1
    }
    FontMetrics {
        id: headFont
        font.pixelSize: Theme.fontSize - 1
        font.bold: true
    }

    function cellText(row, column) {
        var v = row[column]
        return v === undefined || v === null ? "" : String(v)
    }
    // Natural widths, then what the table has to spare shared out, so a short table
    // spans the card.
    function columnWidths(available) {
        var out = []
        var sum = 0
        for (var c = 0; c < columnCount; ++c) {
            var cells = 0
            for (var r = 0; r < rows.length; ++r)
                cells = Math.max(cells, cellFont.advanceWidth(cellText(rows[r], c)))
            var w = Math.ceil(Math.min(maxCellWidth, Math.max(cells, headingWidth(String(headings[c]))))) + 2 * padding
            out.push(w)
            sum += w
        }
        var spare = available - sum - 2
        if (spare > 0 && columnCount > 0) {
            var share = Math.floor(spare / columnCount)
            for (var i = 0; i < out.length; ++i)
                out[i] += share
        }
        return out
    }
    // A heading up to wrapWidth on one line; a longer one on two, broken between the words
    // where the wider line is narrowest (a text without spaces breaks anywhere).
    function headingWidth(text) {
        var whole = headFont.advanceWidth(text)
        if (whole <= wrapWidth)
            return whole
        var words = text.split(" ")
        if (words.length < 2)
            return whole / 2 + headFont.maximumCharacterWidth
        var best = whole
        for (var k = 1; k < words.length; ++k) {
            var wider = Math.max(headFont.advanceWidth(words.slice(0, k).join(" ")),
                                 headFont.advanceWidth(words.slice(k).join(" ")))
            best = Math.min(best, wider)
        }
        return Math.max(best, wrapWidth) + 1
    }
    function spanWidth(from, to) {
        var s = 0
        for (var c = from; c < to; ++c)
            s += widths[c] || 0
        return s
    }

    // Columns from..to-1: the heading band, then the rows.
    component Part: Column {
        id: part
        property int from: 0
        property int to: 0
        readonly property int span: table.spanWidth(from, to)
        Rectangle {
            width: part.span
            height: table.headerHeight
            color: "#e3eaf2"
            Row {
                Repeater {
                    model: Math.max(0, part.to - part.from)
                    delegate: Text {
                        required property int index
                        readonly property int column: part.from + index
                        objectName: "heading_" + column
                        width: table.widths[column] || 0
                        height: table.headerHeight
                        leftPadding: table.padding
                        rightPadding: table.padding
                        verticalAlignment: Text.AlignVCenter
                        text: String(table.headings[column])
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        lineHeight: 0.95
                        font: headFont.font
                        color: Theme.header
                    }
                }
            }
        }
        Repeater {
            model: table.rows
            delegate: Rectangle {
                id: rowItem
                required property var modelData
                required property int index
                objectName: part.from === 0 ? "row_" + index : ""
                width: part.span
                height: table.rowHeight
                color: table.cursorShown && index === table.shownRow ? "#dce9f7"
                     : index % 2 ? "#f6f8fa" : Theme.card
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater {
                        model: Math.max(0, part.to - part.from)
                        delegate: Text {
                            required property int index
                            readonly property int column: part.from + index
                            objectName: "cell_" + rowItem.index + "_" + column
                            width: table.widths[column] || 0
                            leftPadding: table.padding
                            rightPadding: table.padding
                            text: table.cellText(rowItem.modelData, column)
                            elide: Text.ElideRight
                            font: cellFont.font
                            color: table.marks[rowItem.index + "_" + column] === true ? Theme.warn : Theme.text
                        }
                    }
                }
            }
        }
    }

    // The current cell's frame, over the part (columns from..to-1) that holds its column.
    component CellFrame: Rectangle {
        property int from: 0
        property int to: 0
        readonly property int column: table.shownColumn
        visible: table.cursorShown && column >= from && column < to
        x: table.spanWidth(from, column)
        y: table.headerHeight + table.shownRow * table.rowHeight
        width: table.widths[column] || 0
        height: table.rowHeight
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        z: 2
    }

    Part {
        id: pinnedPart
        objectName: "pinnedColumns"
        from: 0
        to: table.pinnedCount
    }
    CellFrame {
        objectName: "pinnedCellFrame"
        from: 0
        to: table.pinnedCount
    }
    // The edge the scrolled columns pass under.
    Rectangle {
        x: table.pinnedWidth
        width: 1
        height: table.headerHeight + table.rows.length * table.rowHeight
        visible: table.scrolls && table.pinnedCount > 0
        color: Theme.cardBorder
        z: 1
    }
    Flickable {
        id: scroller
        objectName: "scrolledColumns"
        x: table.pinnedWidth
        width: Math.max(0, table.width - table.pinnedWidth)
        height: table.height
        contentWidth: scrolledPart.span
        contentHeight: height
        clip: true
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar {
            // Not AsNeeded: a page's headings and rows arrive one after the other, and the
            // bar of the moment between would stay over the last row.
            policy: table.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Part {
            id: scrolledPart
            from: table.pinnedCount
            to: table.columnCount
        }
        CellFrame {
            objectName: "scrolledCellFrame"
            from: table.pinnedCount
            to: table.columnCount
        }
    }
}
