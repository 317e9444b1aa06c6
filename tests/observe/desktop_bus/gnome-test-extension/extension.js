// For kelvo's compositor tests only: a headless GNOME Shell starts in the overview, and no
// client may take the focus by itself. This extension leaves the overview, activates a window
// by its title (Activate) and moves a virtual pointer (Nudge), as a user would.
const {GLib, Gio, Clutter} = imports.gi;
const Main = imports.ui.main;

const XML = `
<node>
  <interface name="org.kelvo.TestDriver">
    <method name="Activate">
      <arg type="s" direction="in" name="title"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Nudge"/>
  </interface>
</node>`;

class TestDriver {
    enable() {
        if (Main.layoutManager._startingUp)
            this._startup = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        else
            Main.overview.hide();
        const seat = Clutter.get_default_backend().get_default_seat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._exported = Gio.DBusExportedObject.wrapJSObject(XML, this);
        this._exported.export(Gio.DBus.session, '/org/kelvo/TestDriver');
    }

    disable() {
        this._exported.unexport();
        this._exported = null;
        this._pointer = null;
    }

    Activate(title) {
        Main.overview.hide();
        for (const actor of global.get_window_actors()) {
            const window = actor.meta_window;
            if (window.get_title() === title) {
                window.activate(global.get_current_time());
                return true;
            }
        }
        return false;
    }

    Nudge() {
        this._pointer.notify_relative_motion(GLib.get_monotonic_time(), 3, 2);
    }
}

/* exported init */
function init() {
    return new TestDriver();
}
