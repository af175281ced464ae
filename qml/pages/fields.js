// What each reply key means on screen: its label (an English text that Lang.tr
// translates), unit, kind ("flag": 1 yes / 0 no; "fault": 1 fault / 0 normal), and the
// quantity that decides how its number is written (see `quantities`).
// `registers`: the register behind a number in each family, by the family code the
// program reports ("0" three-phase UPS, "1" single-phase UPS, "2" inverter), as the
// device decoders read it: its scale, "s" for two's complement, "w" for two registers
// read as one; none where the family sends no such register (see allOnesReading()).
.pragma library

var output = {
    outputfre: { label: "Frequency", unit: "Hz", quantity: "frequency", registers: ["0.01", "0.01", "0.1"] },
    outputfac: { label: "Power factor", quantity: "powerFactor", registers: ["0.01", "0.01"] },
    outputvol: { label: "Voltage", unit: "V", quantity: "voltage", registers: ["0.1", "0.01", "0.1"] },
    outputcur: { label: "Current", unit: "A", quantity: "current", registers: ["0.1", "0.01"] },
    outputactp: { label: "Active power", unit: "kW", inverterUnit: "W", quantity: "power", registers: ["0.1", "0.01s", "0.1"] },
    outputappp: { label: "Apparent power", unit: "kVA", inverterUnit: "VA", quantity: "power", registers: ["0.1", "0.01", "0.1"] },
    outputwatp: { label: "Watt power", unit: "kW", quantity: "power", registers: ["0.1", "0.01"] },
    outputload: { label: "Load", unit: "%", quantity: "percent", registers: ["0.1", "0.1", "0.1"] },
    outputstate: { label: "Output", kind: "fault" },
    outputoverload: { label: "Overload", kind: "fault" },
    outputoff: { label: "Output off", kind: "flag" },
    outputshutdown: { label: "Closing output", kind: "flag" }
}

var bypass = {
    bypassfre: { label: "Frequency", unit: "Hz", quantity: "frequency", registers: ["0.01", "0.01", "0.1"] },
    bypassvol: { label: "Voltage", unit: "V", quantity: "voltage", registers: ["0.1", "0.01", "0.1"] },
    bypasscur: { label: "Current", unit: "A", quantity: "current", registers: ["0.1s", "0.01s"] },
    bypassactp: { label: "Active power", unit: "kW", quantity: "power", registers: ["0.1s", "0.01s"] },
    bypassstate: { label: "Bypass", kind: "fault" },
    bypasssupply: { label: "Supplied by bypass", kind: "flag" }
}

var battery = {
    batmode: { label: "Battery mode", kind: "mode" },
    batdischargetime: { label: "Discharge time", unit: "min", quantity: "duration", registers: ["0.1", "0.1"] },
    batremaintime: { label: "Remaining time", unit: "min", quantity: "duration", registers: ["0.1", "0.1"] },
    batremaincap: { label: "Remaining capacity", unit: "%", quantity: "percent", registers: ["0.1", "0.1", "0.1"] },
    batvol: { label: "Voltage", unit: "V", quantity: "voltage", registers: ["0.1", "0.01", "0.1"] },
    batcur: { label: "Current", unit: "A", quantity: "current", registers: ["0.1s", "0.01s"] },
    battemp: { label: "Temperature", unit: "°C", quantity: "temperature", registers: ["0.1s", "0.1s"] },
    // The inverter sends a state code here (codeLabel), the UPS families a fault bit.
    batstate: { label: "Battery", kind: "fault", codeLabel: "Battery state" },
    batlow: { label: "Voltage low", kind: "flag" },
    batdepletion: { label: "Depleted", kind: "flag" },
    batsupply: { label: "Supplied by battery", kind: "flag" },
    test: { label: "Self-test running", kind: "flag" },
    testfault: { label: "Self-test", kind: "fault" }
}

var ac = {
    inputfac: { label: "Power factor", quantity: "powerFactor", registers: ["0.01", "0.01"] },
    inputfre: { label: "Frequency", unit: "Hz", quantity: "frequency", registers: ["0.01", "0.01", "0.1"] },
    inputvol: { label: "Voltage", unit: "V", quantity: "voltage", registers: ["0.1", "0.01", "0.1"] },
    inputcur: { label: "Current", unit: "A", quantity: "current", registers: ["0.1", "0.01s"] },
    inputactp: { label: "Active power", unit: "kW", quantity: "power", registers: ["0.1", "0.01s"] },
    inputappp: { label: "Apparent power", unit: "kVA", quantity: "power", registers: ["0.1", "0.01"] },
    inputwatp: { label: "Watt power", unit: "kW", quantity: "power", registers: ["0.1", "0.01"] },
    inputfault: { label: "Input", kind: "fault" }
}

var pv = {
    pvvol: { label: "Voltage", unit: "V", quantity: "voltage", registers: ["0.1", "0.01", "0.1"] },
    pvcur: { label: "Current", unit: "A", quantity: "current", registers: ["0.1", "0.01"] },
    pvpower: { label: "Power", unit: "kW", inverterUnit: "W", quantity: "power", registers: ["0.1", "0.01", "0.1"] },
    // The inverter's is worked out from its lifetime counter: no register of its own.
    pvdaygen: { label: "Energy today", unit: "kWh", quantity: "dayEnergy", registers: ["0.1w", "0.01w"] },
    pvtotalgen: { label: "Lifetime energy", unit: "kWh", quantity: "energy", registers: ["0.1w", "0.01w", "0.1w"] },
    pvmode: { label: "PV mode", kind: "mode" },
    pvinputstate: { label: "PV input", kind: "fault" },
    pvstate: { label: "PV", kind: "fault" },
    pvinputfalut: { label: "PV input", kind: "fault" },
    pvfault: { label: "PV", kind: "fault" }
}

var device = {
    devicename: { label: "Name" },
    devicetype: { label: "Type" },
    devicemanufacturer: { label: "Manufacturer" },
    devicepversion: { label: "Protocol version" },
    devicemonitorversion: { label: "Monitor version" },
    devicemcontrolversion: { label: "Control version" }
}

var other = {
    comstate: { label: "Communication", kind: "comm" },
    // `alarm`: the active condition that names the same part (see conditions()).
    sysfault: { label: "System", kind: "fault", alarm: "System fault" },
    recfault: { label: "Rectifier", kind: "fault", alarm: "Rectifier fault" },
    busfault: { label: "Bus", kind: "fault", alarm: "Bus fault" },
    invfault: { label: "Inverter", kind: "fault", alarm: "Inverter fault" },
    chargefault: { label: "Charger", kind: "fault", alarm: "Charger fault" },
    fanfault: { label: "Fan", kind: "fault", alarm: "Fan fault" },
    fusefault: { label: "Fuse", kind: "fault", alarm: "Fuse fault" },
    overtemp: { label: "Over temperature", kind: "fault", alarm: "Over temperature" },
    shutdown: { label: "Device shut down", kind: "flag" },
    closeoutputcommandexecution: { label: "Closing output", kind: "flag" },
    shutdowncommandexecution: { label: "Shutting down", kind: "flag" },
    waitinputrecovery: { label: "Waiting for input", kind: "flag" },
    delayshutdown: { label: "Delayed shutdown", kind: "flag" },
    upcomingshutdown: { label: "Shutdown coming", kind: "flag" },
    systemp: { label: "Machine temperature", unit: "°C", quantity: "temperature", registers: ["0.1", "0.1"] },
    invertertime: { label: "Device clock", quantity: "dateTime" },
    workmode: { label: "Work mode", kind: "mode" }
}

// How a number is written on screen, per quantity, whatever the family sends: the
// decimals, and the range outside which a value cannot be right (a charge of 105 %, a
// power factor of 1.3, the 6553.5 V of a register that reads all ones). Such a value is
// still shown, marked, never hidden or clamped; every view asks the same rule (shown()).
// The bounds are what no device of these families measures: 1500 V is the highest PV
// string voltage an inverter takes, 3000 A and 5 MW lie far above the largest UPS, and
// mains frequencies are 50 or 60 Hz. Powers are in watts, durations in minutes. No more
// energy is made in a day, a month or a year than that power all the while: a day's energy
// worked out from a counter that read all ones (hundreds of millions of kWh) is marked so.
// The replies keep the device's own resolution and the history files their formats.
var kMostWatts = 5000000
var kMostKWhPerDay = kMostWatts / 1000 * 24
var kMostDaysPerMonth = 31
var kMostDaysPerYear = 366
var quantities = {
    voltage: { decimals: 1, min: 0, max: 1500 },
    current: { decimals: 1, min: -3000, max: 3000 },
    frequency: { decimals: 1, min: 0, max: 100 },
    percent: { decimals: 1, min: 0, max: 100 },
    temperature: { decimals: 1, min: -40, max: 120 },
    powerFactor: { decimals: 2, min: 0, max: 1 },
    energy: { decimals: 1, min: 0 },
    dayEnergy: { decimals: 1, min: 0, max: kMostKWhPerDay },
    monthEnergy: { decimals: 1, min: 0, max: kMostKWhPerDay * kMostDaysPerMonth },
    yearEnergy: { decimals: 1, min: 0, max: kMostKWhPerDay * kMostDaysPerYear },
    power: { min: -kMostWatts, max: kMostWatts },
    duration: { min: 0 }
}

// Whole watts below a kilowatt, kilowatts with two decimals above: one rule for every
// power on screen, so a value reads the same in the flow, the panel and the page.
var kWattsPerKilowatt = 1000
var kKilowattDecimals = 2

// A device number text: a number, or nothing (a placeholder, an empty text).
function numberOf(text) {
    if (typeof text !== "string" || !/^\s*-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(text))
        return NaN
    return Number(text)
}

// n with d decimals; a value that rounds to zero is written without a sign.
function fixed(n, d) {
    var t = n.toFixed(d)
    return /^-0(\.0*)?$/.test(t) ? t.slice(1) : t
}

// The parts of a three-phase value ("a/b/c"), or the one part.
function parts(text) {
    return String(text).split("/")
}

function outOfRange(q, n) {
    return (q.min !== undefined && n < q.min) || (q.max !== undefined && n > q.max)
}

// What a register of this form reads when the device sends all ones, which is what a
// device sends for a figure it does not have: 65535 steps, or 2^32 - 1 for two registers.
// Undefined for a two's-complement register: there all ones is one step below zero, a
// reading a working device gives (a current a hair below zero), so it cannot be told
// from a real one.
var kAllOnes16 = 65535
var kAllOnes32 = 4294967295
function allOnesReading(form) {
    if (form === undefined || /s$/.test(form))
        return undefined
    var wide = /w$/.test(form)
    return parseFloat(form) * (wide ? kAllOnes32 : kAllOnes16)
}

// Whether a number text is that reading, as the decoders wrote it: within half a unit
// of its last written digit (a reading of 655.35 written with one decimal is "655.4").
function readsAllOnes(text, reading) {
    if (reading === undefined)
        return false
    var dot = String(text).indexOf(".")
    var decimals = dot < 0 ? 0 : String(text).trim().length - dot - 1
    return Math.abs(numberOf(text) - reading) <= 0.5 * Math.pow(10, -decimals) + 1e-9
}

// A number of the field that cannot be right: outside its quantity's range, or the
// all-ones reading of its register in this family.
function implausibleNumber(field, family, text, n) {
    var q = quantities[field.quantity]
    if (q !== undefined && outOfRange(q, n))
        return true
    return field.registers !== undefined && readsAllOnes(text, allOnesReading(field.registers[Number(family)]))
}
// A power in watts that cannot be right; NaN (no value) is none.
function implausibleWatts(watts) {
    return !isNaN(watts) && outOfRange(quantities.power, watts)
}

// Powers as numbers in watts (or volt-amperes): unit "kW"/"kVA" counts a thousand.
function wattFactor(unit) {
    return unit && unit.charAt(0) === "k" ? kWattsPerKilowatt : 1
}
function baseUnit(unit) {
    return unit && unit.charAt(0) === "k" ? unit.slice(1) : (unit || "W")
}

// Several powers in one unit ("1.50/1.52/1.49 kW"), chosen by the largest of them.
function powersText(watts, base) {
    var largest = 0
    for (var i = 0; i < watts.length; ++i)
        largest = Math.max(largest, Math.abs(Math.round(watts[i])))
    var kilo = largest >= kWattsPerKilowatt
    return watts.map(function (w) { return kilo ? fixed(w / kWattsPerKilowatt, kKilowattDecimals) : fixed(w, 0) })
        .join("/") + " " + (kilo ? "k" : "") + base
}

// One power in watts as the flow, the panels and the pages write it.
function powerText(watts) {
    return isNaN(watts) ? "-" : powersText([watts], "W")
}

// Minutes as "3 h 49 min": the device counts tenths of a minute, the user hours.
function durationText(minutes, tr) {
    var whole = Math.floor(minutes)
    var h = Math.floor(whole / 60)
    var m = whole % 60
    return h > 0 ? tr("%1 h %2 min").arg(h).arg(m) : tr("%1 min").arg(m)
}

// "yyyy-MM-dd hh:mm", the one date-time form on screen (seconds are dropped), and
// "yyyy-MM-dd" and "yyyy-MM" the date forms, whatever the source writes ("2026/12/11
// 18:55", "20261211", "2026/12"). Any other text is shown as it came.
function dateTimeText(text) {
    var m = /^(\d{4})([-\/]?)(\d{2})(?:\2(\d{2}))?(?:[ T](\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?)?$/.exec(String(text).trim())
    if (!m || (m[5] !== undefined && m[4] === undefined))
        return String(text)
    return m[1] + "-" + m[3] + (m[4] !== undefined ? "-" + m[4] : "") + (m[5] !== undefined ? " " + m[5] + ":" + m[6] : "")
}

// A value of a field as it is shown: { text, implausible }. A text that is no number
// (a placeholder) is shown as it came, with the field's unit. `family` (the code the
// program reports) names the registers behind the value; without it only the
// quantity's range marks a value.
function shown(field, value, unit, tr, family) {
    var text = String(value)
    if (text === "")
        return { text: "-", implausible: false }
    var q = field ? field.quantity : undefined
    var texts = parts(text)
    var nums = texts.map(numberOf)
    var allNumbers = nums.every(function (n) { return !isNaN(n) })
    if (q === "dateTime")
        return { text: dateTimeText(text), implausible: false }
    if (!allNumbers || q === undefined)
        return { text: unit ? text + " " + unit : text, implausible: false }
    var rule = quantities[q]
    var implausible = nums.some(function (n, i) {
        return implausibleNumber(field, family, texts[i], q === "power" ? n * wattFactor(unit) : n)
    })
    if (q === "power") {
        var f = wattFactor(unit)
        return { text: powersText(nums.map(function (n) { return n * f }), baseUnit(unit)), implausible: implausible }
    }
    if (q === "duration")
        return { text: nums.map(function (n) { return durationText(n, tr) }).join("/"), implausible: implausible }
    return {
        text: nums.map(function (n) { return fixed(n, rule.decimals) }).join("/") + (unit ? " " + unit : ""),
        implausible: implausible
    }
}

// What the history holds, judged as the live pages judge the value it was recorded from:
// a report row's or a chart's figure, by the report or chart it comes in. The day curve is
// the PV power (watts from an inverter, kilowatts from a UPS), a month's rows the energy of
// each day, a year's the energy of each month, the total the energy of each year.
var recordedFigures = {
    report_day: pv.pvpower, chartday: pv.pvpower,
    report_month: pv.pvdaygen, chartmonth: pv.pvdaygen,
    report_year: { quantity: "monthEnergy" }, chartyear: { quantity: "monthEnergy" },
    charttotal: { quantity: "yearEnergy" }
}
function recordedImplausible(kind, text, family) {
    var field = recordedFigures[kind]
    if (field === undefined)
        return false
    var unit = field.quantity === "power" ? (family === "2" ? field.inverterUnit : field.unit) : "kWh"
    return shown(field, String(text), unit, function (t) { return t }, family).implausible
}

// A value text as drawn where it may wrap: a line may break after the slash between two
// phases (an invisible break opportunity), never inside a number nor between a number and
// its unit (a no-break space), nor inside a Chinese word such as the implausible tag (a
// line may break between any two Chinese characters: they are joined).
function breakable(text) {
    return String(text).replace(/\//g, "/\u200B").replace(/(\d) (?=\S)/g, "$1\u00A0")
        .replace(/([\u3400-\u9fff])(?=[\u3400-\u9fff])/g, "$1\u2060")
}

// A text marked in place as a value that cannot be right.
function markedText(text, tr) {
    return text + " (" + tr("implausible") + ")"
}
// The same as one text, a value that cannot be right marked in place.
function shownText(field, value, unit, tr, family) {
    var s = shown(field, value, unit, tr, family)
    return s.implausible ? markedText(s.text, tr) : s.text
}

// The same where there is no room for the word (a box of the flow): marked by a sign.
function signedText(text, implausible) {
    return implausible ? "⚠ " + text : text
}

// The sum of a three-phase power ("a/b/c", in unit) in watts; NaN when a part is no number.
function totalWatts(text, unit) {
    if (text === undefined || text === "")
        return NaN
    var sum = 0
    var nums = parts(text).map(numberOf)
    for (var i = 0; i < nums.length; ++i)
        sum += nums[i]
    return sum * wattFactor(unit)
}

// The link states the program reports as comstate.
function commStateText(code) {
    if (code === "2")
        return "Communicating"
    if (code === "3")
        return "Communication lost"
    return "Connecting"
}

// Any e-mail or SMS event: bit k of a mask selects the event codes 2k and 2k + 1; the
// alarm changes and the link changes use codes 0 to 57 (bits 0 to 28). Codes above
// reach every recipient whatever the mask.
var allEventsMask = "536870911"

// The UPS status bits 0 to 27 and the inverter alarm slots 0 to 25, as the program
// reports them set: a short label each, and "fault" for what needs attention or
// "state" for a way of running that is worth knowing (on battery, shutting down, ...).
var upsConditions = [
    { label: "System fault", kind: "fault" },
    { label: "Rectifier fault", kind: "fault" },
    { label: "Bus fault", kind: "fault" },
    { label: "Battery fault", kind: "fault" },
    { label: "Inverter fault", kind: "fault" },
    { label: "Output fault", kind: "fault" },
    { label: "Charger fault", kind: "fault" },
    { label: "Fan fault", kind: "fault" },
    { label: "Fuse fault", kind: "fault" },
    { label: "Over temperature", kind: "fault" },
    { label: "Input fault", kind: "fault" },
    { label: "Bypass fault", kind: "fault" },
    { label: "Output overload", kind: "fault" },
    { label: "PV input fault", kind: "fault" },
    { label: "PV fault", kind: "fault" },
    { label: "Battery voltage low", kind: "fault" },
    { label: "Battery depleted", kind: "fault" },
    { label: "Output off", kind: "state" },
    { label: "Device shut down", kind: "state" },
    { label: "On bypass", kind: "state" },
    { label: "On battery", kind: "state" },
    { label: "Closing output", kind: "state" },
    { label: "Shutting down", kind: "state" },
    { label: "Waiting for input", kind: "state" },
    { label: "Delayed shutdown", kind: "state" },
    { label: "Shutdown coming", kind: "state" },
    { label: "Self-test running", kind: "state" },
    { label: "Self-test failed", kind: "fault" }
]

var inverterConditions = [
    "Input abnormal", "Input voltage abnormal", "Input frequency abnormal", "Battery voltage low",
    "Battery discharge ended", "Battery voltage abnormal", "System fault", "Bus voltage high",
    "Inverter fault", "Inverter soft start timeout", "Inverter over temperature", "Inverter voltage high",
    "Inverter voltage low", "Output short circuit", "Overload fault", "Overload timeout",
    "System over temperature", "Output over voltage", "Output over current", "PV voltage low",
    "PV over voltage", "Bus fault", "Battery fault", "Reserved alarm 1", "Reserved alarm 3",
    "Reserved alarm 5"
].map(function (label) { return { label: label, kind: "fault" } })

// The reported indexes as { index, label, kind }, faults first, each group in index order.
function conditions(family, active) {
    var table = family === "inverter" ? inverterConditions : upsConditions
    var out = []
    for (var i = 0; i < active.length; ++i) {
        var c = table[active[i]]
        out.push({ index: active[i], label: c ? c.label : "Condition " + active[i], kind: c ? c.kind : "fault" })
    }
    return out.filter(function (c) { return c.kind === "fault" })
        .concat(out.filter(function (c) { return c.kind !== "fault" }))
}

// A device code whose meaning the device's documents do not give (the work, battery and
// PV mode codes, the inverter's battery state): "code 2", never a bare number, nor a
// word guessed for it. "-1" and the empty text are the program's own "none".
function codeText(code, tr) {
    if (code === undefined || code === "" || code === "-1")
        return "-"
    return tr("code %1").arg(code)
}

// The groups of events a recipient's mask selects: bit k covers the codes 2k and 2k + 1,
// so one alarm's coming and going; bit 28 the link lost and regained.
function eventGroups(family) {
    var table = family === "inverter" ? inverterConditions : upsConditions
    var out = table.map(function (c, k) { return { bit: k, label: c.label } })
    out[out.length] = { bit: 28, label: "Communication lost or regained" }
    return out
}
