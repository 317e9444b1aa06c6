// kelvo's front-window reporter for KWin. kelvo loads this script itself over D-Bus and unloads
// it when it quits; the script tells kelvo the active window's class, caption and process, and
// the list of normal windows, as one JSON text whenever the focus, a caption or the list
// changes. It reads nothing else and changes nothing in KWin.
//
// The loader puts KELVO_SERVICE (kelvo's name on the session bus) before this text. It runs on
// Plasma 5 (clients) and Plasma 6 (windows).

const KELVO_PATH = '/org/kelvo/FrontWindow';
const KELVO_INTERFACE = 'org.kelvo.FrontWindow';
const plasma6 = typeof workspace.windowList === 'function';

// KWin gives some names as byte arrays.
function text(value) {
    if (value === undefined || value === null)
        return '';
    if (typeof value === 'string')
        return value;
    if (value instanceof ArrayBuffer) {
        const bytes = new Uint8Array(value);
        let latin1 = '';
        for (let i = 0; i < bytes.length; i++)
            latin1 += String.fromCharCode(bytes[i]);
        try {
            return decodeURIComponent(escape(latin1));
        } catch (e) {
            return latin1;
        }
    }
    return String(value);
}

function allWindows() {
    return plasma6 ? workspace.windowList() : workspace.clientList();
}

function activeWindow() {
    return plasma6 ? workspace.activeWindow : workspace.activeClient;
}

function listed(w) {
    return w && (w.normalWindow || w.dialog) && !w.skipTaskbar;
}

function describe(w) {
    return {
        class: text(w.resourceClass),
        instance: text(w.resourceName),
        app_id: text(w.desktopFileName),
        title: text(w.caption),
        pid: typeof w.pid === 'number' ? w.pid : 0,
        xwayland: w.x11Client === true || (w.x11Client === undefined && w.windowId > 0),
    };
}

function report() {
    const active = activeWindow();
    const windows = [];
    for (const w of allWindows()) {
        if (listed(w) || w === active)
            windows.push(w);
    }
    if (active && windows.indexOf(active) < 0)
        windows.push(active);
    const json = JSON.stringify({
        focused: active ? windows.indexOf(active) : -1,
        windows: windows.map(describe),
    });
    callDBus(KELVO_SERVICE, KELVO_PATH, KELVO_INTERFACE, 'Report', json);
}

function watch(w) {
    if (!w)
        return;
    w.captionChanged.connect(report);
}

for (const w of allWindows())
    watch(w);
(plasma6 ? workspace.windowAdded : workspace.clientAdded).connect(w => {
    watch(w);
    report();
});
(plasma6 ? workspace.windowRemoved : workspace.clientRemoved).connect(report);
(plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(report);
report();
