// kelvo's front-window reporter for GNOME Shell. GNOME gives no ordinary program the focused
// window on Wayland, so this extension tells kelvo on the session bus: the focused window's
// class, title, process and desktop application, and the list of open windows, as one JSON text
// (Report), and the same text in a signal (Changed) whenever focus, a title or the list changes.
// When it is switched off, its last signal carries an empty text: from then on it sees nothing,
// and kelvo must not go on trusting its last report. It reads nothing else and changes nothing
// in the Shell.
//
// This file is the body shared by the two forms of an extension: the installer puts the imports
// of the running GNOME version before it (GLib, Gio, Meta, Shell as names in scope) and the
// entry point after it.

const FRONT_WINDOW_PATH = '/org/kelvo/FrontWindow';
const FRONT_WINDOW_XML = `
<node>
  <interface name="org.kelvo.FrontWindow">
    <method name="Report">
      <arg type="s" direction="out" name="report"/>
    </method>
    <signal name="Changed">
      <arg type="s" name="report"/>
    </signal>
  </interface>
</node>`;

// A burst of changes (a terminal retitling itself while output scrolls) is sent once.
const CHANGE_DELAY_MS = 100;

class FrontWindowReporter {
    enable() {
        this._windowSignals = new Map();
        this._displaySignals = [
            global.display.connect('notify::focus-window', () => this._changed()),
            global.display.connect('window-created', (_display, window) => {
                this._watch(window);
                this._changed();
            }),
        ];
        for (const actor of global.get_window_actors())
            this._watch(actor.meta_window);
        this._exported = Gio.DBusExportedObject.wrapJSObject(FRONT_WINDOW_XML, this);
        this._exported.export(Gio.DBus.session, FRONT_WINDOW_PATH);
        this._changed();
    }

    disable() {
        if (this._pending) {
            GLib.source_remove(this._pending);
            this._pending = 0;
        }
        for (const id of this._displaySignals)
            global.display.disconnect(id);
        this._displaySignals = [];
        for (const [window, ids] of this._windowSignals) {
            for (const id of ids)
                window.disconnect(id);
        }
        this._windowSignals.clear();
        this._exported.emit_signal('Changed', new GLib.Variant('(s)', ['']));
        this._exported.unexport();
        this._exported = null;
    }

    Report() {
        const focus = global.display.focus_window;
        const windows = this._windows();
        const entries = windows.map(w => this._describe(w));
        return JSON.stringify({focused: focus ? windows.indexOf(focus) : -1, windows: entries});
    }

    _windows() {
        const windows = global.get_window_actors()
            .map(actor => actor.meta_window)
            .filter(w => w && !w.is_override_redirect() && !w.is_skip_taskbar());
        const focus = global.display.focus_window;
        if (focus && !windows.includes(focus))
            windows.push(focus);
        return windows;
    }

    _describe(window) {
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        return {
            class: window.get_wm_class() || '',
            instance: window.get_wm_class_instance() || '',
            app_id: app && !app.is_window_backed() ? app.get_id() || '' : '',
            title: window.get_title() || '',
            pid: window.get_pid(),
            xwayland: window.get_client_type() === Meta.WindowClientType.X11,
        };
    }

    _watch(window) {
        if (!window || this._windowSignals.has(window))
            return;
        const ids = [
            window.connect('notify::title', () => this._changed()),
            window.connect('notify::wm-class', () => this._changed()),
        ];
        ids.push(window.connect('unmanaged', () => {
            for (const id of ids)
                window.disconnect(id);
            this._windowSignals.delete(window);
            this._changed();
        }));
        this._windowSignals.set(window, ids);
    }

    _changed() {
        if (this._pending)
            return;
        this._pending = GLib.timeout_add(GLib.PRIORITY_DEFAULT, CHANGE_DELAY_MS, () => {
            this._pending = 0;
            if (this._exported)
                this._exported.emit_signal('Changed', new GLib.Variant('(s)', [this.Report()]));
            return GLib.SOURCE_REMOVE;
        });
    }
}
