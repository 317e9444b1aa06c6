#include "observe/linux_apps.h"

#include <algorithm>
#include <fstream>
#include <unordered_map>
#include <variant>

#include "base/text.h"
#include "catalogue/apps.h"
#include "observe/desktop_entries.h"

namespace observe {

// Where each group's names come from is said above it. WM_CLASS defaults of the toolkits: GTK:
// instance = program name (or the application id the program sets as its name), class = the same
// with its first letter capitalised; Qt and KDE: instance = program name, class = application
// name; Electron: instance = program name, class = product name; Java: "sun-awt-X11-XFramePeer"
// or the program's own, with a class of its own. Flatpak windows often report the application
// id; Snap desktop ids are "<snap>_<app>".
const std::array<LinuxApp, 366> LINUX_APPS = {{
    // Browsers. Firefox: WM_CLASS "Navigator" with the remoting name as class ("firefox",
    // Debian's "firefox-esr", the Snap's "firefox_firefox", the Flatpak's application id, and the
    // Developer Edition's and Nightly's channel names). Chrome-based browsers: instance = program
    // name, class = the same capitalised (their vendors' packages); Flatpak application ids.
    {"firefox", "org.mozilla.firefox", {}},
    {"firefox-esr", "org.mozilla.firefox", {}},
    {"firefox_firefox", "org.mozilla.firefox", {}},
    {"org.mozilla.firefox", "org.mozilla.firefox", {}},
    {"firefox-dev", "org.mozilla.firefox", {}},
    {"firefoxdeveloperedition", "org.mozilla.firefox", {}},
    {"firefox-nightly", "org.mozilla.firefox", {}},
    {"google-chrome", "com.google.Chrome", {}},
    {"google-chrome-stable", "com.google.Chrome", {}},
    {"google-chrome-unstable", "com.google.Chrome", {}},
    {"com.google.chrome", "com.google.Chrome", {}},
    {"google-chrome-beta", "com.google.Chrome.beta", {}},
    {"google-chrome-canary", "com.google.Chrome.canary", {}},
    {"chromium", "org.chromium.Chromium", {}},
    {"chromium-browser", "org.chromium.Chromium", {}},
    {"chromium_chromium", "org.chromium.Chromium", {}},
    {"org.chromium.chromium", "org.chromium.Chromium", {}},
    {"brave-browser", "com.brave.Browser", {}},
    {"brave-browser-beta", "com.brave.Browser", {}},
    {"brave-browser-nightly", "com.brave.Browser", {}},
    {"brave_brave", "com.brave.Browser", {}},
    {"com.brave.browser", "com.brave.Browser", {}},
    {"microsoft-edge", "com.microsoft.edgemac", {}},
    {"microsoft-edge-stable", "com.microsoft.edgemac", {}},
    {"microsoft-edge-beta", "com.microsoft.edgemac", {}},
    {"microsoft-edge-dev", "com.microsoft.edgemac", {}},
    {"com.microsoft.edge", "com.microsoft.edgemac", {}},
    {"vivaldi", "com.vivaldi.Vivaldi", {}},
    {"vivaldi-stable", "com.vivaldi.Vivaldi", {}},
    {"vivaldi-snapshot", "com.vivaldi.Vivaldi", {}},
    {"com.vivaldi.vivaldi", "com.vivaldi.Vivaldi", {}},
    {"opera", "com.operasoftware.Opera", {}},
    {"opera_opera", "com.operasoftware.Opera", {}},
    {"com.opera.opera", "com.operasoftware.Opera", {}},
    {"zen", "app.zen-browser.zen", {}},
    {"zen-browser", "app.zen-browser.zen", {}},
    {"app.zen_browser.zen", "app.zen-browser.zen", {}},
    // Browsers of our own rows (Debian 12: org.gnome.Epiphany.desktop; org.kde.falkon.desktop,
    // StartupWMClass=Falkon; org.kde.konqueror.desktop; org.qutebrowser.qutebrowser.desktop,
    // StartupWMClass=qutebrowser).
    {"epiphany", "org.gnome.Epiphany", {}},
    {"org.gnome.epiphany", "org.gnome.Epiphany", {}},
    {"falkon", "org.kde.falkon", {}},
    {"org.kde.falkon", "org.kde.falkon", {}},
    {"konqueror", "org.kde.konqueror", {}},
    {"org.kde.konqueror", "org.kde.konqueror", {}},
    {"qutebrowser", "org.qutebrowser.qutebrowser", {}},
    {"org.qutebrowser.qutebrowser", "org.qutebrowser.qutebrowser", {}},
    // Firefox's relatives, all with the instance "Navigator": the class is the remoting name
    // (LibreWolf "librewolf", Flathub io.gitlab.librewolf-community; Tor Browser and Mullvad
    // Browser "Tor Browser" and "Mullvad Browser", their launchers' and packages' desktop ids
    // torbrowser, start-tor-browser and mullvad-browser; Waterfox "waterfox", Flathub
    // net.waterfox.waterfox; Floorp "floorp", Flathub one.ablaze.floorp).
    {"librewolf", "librewolf", {}},
    {"io.gitlab.librewolf-community", "librewolf", {}},
    {"tor browser", "torbrowser", {}},
    {"torbrowser", "torbrowser", {}},
    {"start-tor-browser", "torbrowser", {}},
    {"mullvad browser", "mullvad-browser", {}},
    {"mullvad-browser", "mullvad-browser", {}},
    {"waterfox", "waterfox", {}},
    {"net.waterfox.waterfox", "waterfox", {}},
    {"floorp", "floorp", {}},
    {"one.ablaze.floorp", "floorp", {}},
    // Browsers whose windows can come without a class, by the name of their main process: their
    // entries start a wrapper script (google-chrome, brave-browser, microsoft-edge, vivaldi), so
    // no entry's Exec names these.
    {"chrome", "com.google.Chrome", {}},
    {"brave", "com.brave.Browser", {}},
    {"msedge", "com.microsoft.edgemac", {}},
    {"vivaldi-bin", "com.vivaldi.Vivaldi", {}},

    // Code editors built on Electron: instance = program name, class = product name (VS Code
    // "code"/"Code", Insiders "code - insiders", Code - OSS "code-oss", VSCodium "vscodium" or
    // "codium", Cursor "cursor"); the URL-handler windows, Flatpak ids and Snap desktop ids.
    {"code", "com.microsoft.VSCode", {}},
    {"code-url-handler", "com.microsoft.VSCode", {}},
    {"com.visualstudio.code", "com.microsoft.VSCode", {}},
    {"code_code", "com.microsoft.VSCode", {}},
    {"code-oss", "com.microsoft.VSCode", {}},
    {"code - oss", "com.microsoft.VSCode", {}},
    {"com.visualstudio.code-oss", "com.microsoft.VSCode", {}},
    {"code - insiders", "com.microsoft.VSCodeInsiders", {}},
    {"code-insiders", "com.microsoft.VSCodeInsiders", {}},
    {"code-insiders_code-insiders", "com.microsoft.VSCodeInsiders", {}},
    {"vscodium", "com.vscodium", {}},
    {"codium", "com.vscodium", {}},
    {"codium-url-handler", "com.vscodium", {}},
    {"codium-insiders", "com.vscodium", {}},
    {"com.vscodium.codium", "com.vscodium", {}},
    {"codium_codium", "com.vscodium", {}},
    {"cursor", "com.todesktop.230313mzl4w4u92", {}},
    {"cursor-url-handler", "com.todesktop.230313mzl4w4u92", {}},
    {"windsurf", "com.exafunction.windsurf", {}},
    // Zed (its application id "dev.zed.Zed"), Sublime Text and Merge (program names; Flathub
    // ids), Obsidian (Electron; Flathub md.obsidian.Obsidian, Snap obsidian_obsidian).
    {"zed", "dev.zed.Zed", {}},
    // Zed's own program under its "zed" or "zeditor" starter.
    {"zed-editor", "dev.zed.Zed", {}},
    {"dev.zed.zed", "dev.zed.Zed", {}},
    {"dev.zed.zed-preview", "dev.zed.Zed", {}},
    {"sublime_text", "com.sublimetext.4", {}},
    {"com.sublimetext.three", "com.sublimetext.4", {}},
    {"sublime-text_subl", "com.sublimetext.4", {}},
    {"sublime_merge", "com.sublimemerge", {}},
    {"com.sublimemerge.app", "com.sublimemerge", {}},
    {"obsidian", "md.obsidian", {}},
    {"md.obsidian.obsidian", "md.obsidian", {}},
    {"obsidian_obsidian", "md.obsidian", {}},
    // Editors of our own rows. GTK: instance = program name, class = the same capitalised, or the
    // application id (gnome-text-editor, gedit, mousepad, pluma, xed, geany); Qt/KDE: instance and
    // class = program name (kate, kwrite, featherpad, nvim-qt; Debian 12: org.kde.kate.desktop
    // StartupWMClass=kate, org.kde.kwrite.desktop StartupWMClass=kwrite). Emacs: Debian 12
    // emacs.desktop StartupWMClass=Emacs (its binaries emacs-gtk, emacs-lucid); gVim: "gvim"/"Gvim";
    // Neovide: "neovide". Flathub ids where they exist.
    {"gnome-text-editor", "org.gnome.TextEditor", {}},
    {"org.gnome.texteditor", "org.gnome.TextEditor", {}},
    {"gedit", "org.gnome.gedit", {}},
    {"org.gnome.gedit", "org.gnome.gedit", {}},
    {"kate", "org.kde.kate", {}},
    {"org.kde.kate", "org.kde.kate", {}},
    {"kwrite", "org.kde.kwrite", {}},
    {"org.kde.kwrite", "org.kde.kwrite", {}},
    {"emacs", "emacs", {}},
    {"emacs-gtk", "emacs", {}},
    {"emacs-lucid", "emacs", {}},
    {"emacs-pgtk", "emacs", {}},
    {"org.gnu.emacs", "emacs", {}},
    {"gvim", "gvim", {}},
    {"org.vim.vim", "gvim", {}},
    {"nvim-qt", "nvim-qt", {}},
    {"neovide", "neovide", {}},
    {"mousepad", "org.xfce.mousepad", {}},
    {"org.xfce.mousepad", "org.xfce.mousepad", {}},
    {"pluma", "pluma", {}},
    {"xed", "org.x.editor", {}},
    {"org.x.editor", "org.x.editor", {}},
    {"geany", "geany", {}},
    {"org.geany.geany", "geany", {}},
    {"featherpad", "featherpad", {}},

    // JetBrains IDEs: WM_CLASS class "jetbrains-<product>" (their launchers' StartupWMClass;
    // the instance is the same or "sun-awt-X11-XFramePeer"), and Flathub's application ids. The
    // catalogue's prefix row gives the kind; the product's name comes from here.
    {"jetbrains-idea", "com.jetbrains.intellij", "IntelliJ IDEA"},
    {"com.jetbrains.intellij-idea-ultimate", "com.jetbrains.intellij", "IntelliJ IDEA"},
    {"jetbrains-idea-ce", "com.jetbrains.intellij.ce", "IntelliJ IDEA CE"},
    {"com.jetbrains.intellij-idea-community", "com.jetbrains.intellij.ce", "IntelliJ IDEA CE"},
    {"jetbrains-pycharm", "com.jetbrains.pycharm", "PyCharm"},
    {"com.jetbrains.pycharm-professional", "com.jetbrains.pycharm", "PyCharm"},
    {"jetbrains-pycharm-ce", "com.jetbrains.pycharm.ce", "PyCharm CE"},
    {"com.jetbrains.pycharm-community", "com.jetbrains.pycharm.ce", "PyCharm CE"},
    {"jetbrains-clion", "com.jetbrains.CLion", "CLion"},
    {"com.jetbrains.clion", "com.jetbrains.CLion", "CLion"},
    {"jetbrains-goland", "com.jetbrains.goland", "GoLand"},
    {"com.jetbrains.goland", "com.jetbrains.goland", "GoLand"},
    {"jetbrains-webstorm", "com.jetbrains.WebStorm", "WebStorm"},
    {"com.jetbrains.webstorm", "com.jetbrains.WebStorm", "WebStorm"},
    {"jetbrains-phpstorm", "com.jetbrains.PhpStorm", "PhpStorm"},
    {"com.jetbrains.phpstorm", "com.jetbrains.PhpStorm", "PhpStorm"},
    {"jetbrains-rubymine", "com.jetbrains.rubymine", "RubyMine"},
    {"com.jetbrains.rubymine", "com.jetbrains.rubymine", "RubyMine"},
    {"jetbrains-rider", "com.jetbrains.rider", "Rider"},
    {"com.jetbrains.rider", "com.jetbrains.rider", "Rider"},
    {"jetbrains-datagrip", "com.jetbrains.datagrip", "DataGrip"},
    {"com.jetbrains.datagrip", "com.jetbrains.datagrip", "DataGrip"},
    {"jetbrains-dataspell", "com.jetbrains.dataspell", "DataSpell"},
    {"jetbrains-rustrover", "com.jetbrains.rustrover", "RustRover"},
    {"com.jetbrains.rustrover", "com.jetbrains.rustrover", "RustRover"},
    {"jetbrains-aqua", "com.jetbrains.aqua", "Aqua"},
    {"jetbrains-writerside", "com.jetbrains.writerside", "Writerside"},
    {"jetbrains-gateway", "com.jetbrains.gateway", "Gateway"},
    // Their native launchers (bin/idea, bin/pycharm, …), the name of the process of a window
    // that has no class yet; the entries the Toolbox writes start them through scripts or by
    // other paths.
    {"idea", "com.jetbrains.intellij", "IntelliJ IDEA"},
    {"pycharm", "com.jetbrains.pycharm", "PyCharm"},
    {"clion", "com.jetbrains.CLion", "CLion"},
    {"goland", "com.jetbrains.goland", "GoLand"},
    {"webstorm", "com.jetbrains.WebStorm", "WebStorm"},
    {"phpstorm", "com.jetbrains.PhpStorm", "PhpStorm"},
    {"rubymine", "com.jetbrains.rubymine", "RubyMine"},
    {"rider", "com.jetbrains.rider", "Rider"},
    {"datagrip", "com.jetbrains.datagrip", "DataGrip"},
    {"rustrover", "com.jetbrains.rustrover", "RustRover"},
    // Android Studio: the same launcher ("jetbrains-studio"); Flathub com.google.AndroidStudio.
    {"jetbrains-studio", "com.google.android.studio", {}},
    {"com.google.androidstudio", "com.google.android.studio", {}},
    // IDEs of our own rows (Debian 12: org.kde.kdevelop.desktop StartupWMClass=kdevelop,
    // org.qt-project.qtcreator.desktop StartupWMClass=qtcreator, org.gnome.Builder.desktop with
    // program gnome-builder, codeblocks.desktop; Eclipse's launcher: "Eclipse", Flathub
    // org.eclipse.Java).
    {"kdevelop", "org.kde.kdevelop", {}},
    {"org.kde.kdevelop", "org.kde.kdevelop", {}},
    {"qtcreator", "org.qt-project.qtcreator", {}},
    {"org.qt-project.qtcreator", "org.qt-project.qtcreator", {}},
    {"gnome-builder", "org.gnome.Builder", {}},
    {"org.gnome.builder", "org.gnome.Builder", {}},
    {"codeblocks", "codeblocks", {}},
    {"eclipse", "eclipse", {}},
    {"org.eclipse.java", "eclipse", {}},
    // Developer tools: catalogue products (GitKraken, GitHub Desktop's Linux build, Postman,
    // Docker Desktop: Electron program and product names; Flathub ids) and our own rows (Debian
    // 12: org.gnome.gitg.desktop, git-cola.desktop, org.gnome.Meld.desktop, sqlitebrowser.desktop;
    // gitk is Tk: "gitk"/"Gitk"; DBeaver: "DBeaver", Flathub io.dbeaver.DBeaverCommunity).
    {"gitkraken", "com.axosoft.gitkraken", {}},
    {"com.axosoft.gitkraken", "com.axosoft.gitkraken", {}},
    {"github desktop", "com.github.GitHubClient", {}},
    {"github-desktop", "com.github.GitHubClient", {}},
    {"io.github.shiftey.desktop", "com.github.GitHubClient", {}},
    {"postman", "com.postmanlabs.mac", {}},
    {"com.getpostman.postman", "com.postmanlabs.mac", {}},
    {"postman_postman", "com.postmanlabs.mac", {}},
    {"docker desktop", "com.docker.docker", {}},
    {"gitg", "org.gnome.gitg", {}},
    {"org.gnome.gitg", "org.gnome.gitg", {}},
    {"git-cola", "git-cola", {}},
    {"git cola", "git-cola", {}},
    {"gitk", "gitk", {}},
    {"meld", "org.gnome.Meld", {}},
    {"org.gnome.meld", "org.gnome.Meld", {}},
    {"sqlitebrowser", "sqlitebrowser", {}},
    {"db browser for sqlite", "sqlitebrowser", {}},
    {"dbeaver", "dbeaver", {}},
    {"io.dbeaver.dbeavercommunity", "dbeaver", {}},

    // Terminals of catalogue products: kitty ("kitty"), Alacritty (StartupWMClass=Alacritty,
    // Debian 12 Alacritty.desktop), Ghostty (its GTK application id, program "ghostty"), Warp
    // ("dev.warp.Warp", program warp-terminal).
    {"kitty", "net.kovidgoyal.kitty", {}},
    {"alacritty", "org.alacritty", {}},
    {"org.alacritty.alacritty", "org.alacritty", {}},
    {"com.mitchellh.ghostty", "com.mitchellh.ghostty", {}},
    {"ghostty", "com.mitchellh.ghostty", {}},
    {"dev.warp.warp", "dev.warp.Warp-Stable", {}},
    {"warp-terminal", "dev.warp.Warp-Stable", {}},
    // Terminals of our own rows. Debian 12: org.gnome.Terminal.desktop StartupWMClass=Gnome-terminal
    // (program gnome-terminal-server); org.gnome.Console.desktop (program kgx);
    // org.kde.konsole.desktop StartupWMClass=konsole; org.kde.yakuake.desktop;
    // xfce4-terminal.desktop; com.gexperts.Tilix.desktop (program tilix); terminator.desktop;
    // debian-xterm.desktop StartupWMClass=XTerm, debian-uxterm.desktop StartupWMClass=UXTerm;
    // rxvt-unicode.desktop StartupWMClass=URxvt (program urxvt); foot.desktop and footclient.desktop
    // (foot's application id is its program name); lxterminal, mate-terminal, qterminal, guake,
    // terminology (StartupWMClass=terminology), sakura, tilda .desktop files with their programs;
    // st.desktop (Debian's program stterm; st's own instance "st-256color", class "St"). Upstream:
    // Ptyxis (org.gnome.Ptyxis, earlier app.devsuite.Ptyxis), Black Box
    // (com.raggesilver.BlackBox), WezTerm (class "org.wezfurlong.wezterm", program wezterm-gui).
    {"gnome-terminal", "org.gnome.Terminal", {}},
    {"gnome-terminal-server", "org.gnome.Terminal", {}},
    {"org.gnome.terminal", "org.gnome.Terminal", {}},
    {"kgx", "org.gnome.Console", {}},
    {"org.gnome.console", "org.gnome.Console", {}},
    {"ptyxis", "org.gnome.Ptyxis", {}},
    {"org.gnome.ptyxis", "org.gnome.Ptyxis", {}},
    {"app.devsuite.ptyxis", "org.gnome.Ptyxis", {}},
    {"blackbox", "com.raggesilver.BlackBox", {}},
    {"com.raggesilver.blackbox", "com.raggesilver.BlackBox", {}},
    {"konsole", "org.kde.konsole", {}},
    {"org.kde.konsole", "org.kde.konsole", {}},
    {"yakuake", "org.kde.yakuake", {}},
    {"org.kde.yakuake", "org.kde.yakuake", {}},
    {"xfce4-terminal", "xfce4-terminal", {}},
    {"tilix", "com.gexperts.Tilix", {}},
    {"com.gexperts.tilix", "com.gexperts.Tilix", {}},
    {"terminator", "terminator", {}},
    {"xterm", "xterm", {}},
    {"uxterm", "xterm", {}},
    {"urxvt", "rxvt-unicode", {}},
    {"rxvt-unicode", "rxvt-unicode", {}},
    {"rxvt", "rxvt-unicode", {}},
    {"foot", "foot", {}},
    {"footclient", "foot", {}},
    {"org.codeberg.dnkl.foot", "foot", {}},
    {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", {}},
    {"wezterm", "org.wezfurlong.wezterm", {}},
    {"wezterm-gui", "org.wezfurlong.wezterm", {}},
    {"lxterminal", "lxterminal", {}},
    {"mate-terminal", "mate-terminal", {}},
    {"qterminal", "qterminal", {}},
    {"guake", "guake", {}},
    {"terminology", "terminology", {}},
    {"sakura", "sakura", {}},
    {"st", "st", {}},
    {"st-256color", "st", {}},
    {"stterm", "st", {}},
    {"tilda", "tilda", {}},
    // Tabby (Electron: "tabby"/"Tabby"; its packages' tabby.desktop, StartupWMClass=tabby, says
    // no more than Categories=Utility;).
    {"tabby", "tabby", {}},

    // Chat and meetings (Electron or Qt program and product names; Debian 12:
    // org.telegram.desktop.desktop StartupWMClass=TelegramDesktop; Zoom's package:
    // StartupWMClass=zoom; Teams for Linux, the community client of Teams: "teams-for-linux";
    // the former Teams client "Microsoft Teams - Preview"; Flathub ids and Snap desktop ids).
    {"slack", "com.tinyspeck.slackmacgap", {}},
    {"com.slack.slack", "com.tinyspeck.slackmacgap", {}},
    {"slack_slack", "com.tinyspeck.slackmacgap", {}},
    {"discord", "com.hnc.Discord", {}},
    {"com.discordapp.discord", "com.hnc.Discord", {}},
    {"discord_discord", "com.hnc.Discord", {}},
    {"zoom", "us.zoom.xos", {}},
    {"us.zoom.zoom", "us.zoom.xos", {}},
    {"zoom-client_zoom-client", "us.zoom.xos", {}},
    {"teams-for-linux", "com.microsoft.teams2", {}},
    {"com.github.ismaelmartinez.teams_for_linux", "com.microsoft.teams2", {}},
    {"teams-for-linux_teams-for-linux", "com.microsoft.teams2", {}},
    {"microsoft teams - preview", "com.microsoft.teams", {}},
    {"signal", "org.whispersystems.signal-desktop", {}},
    {"signal-desktop", "org.whispersystems.signal-desktop", {}},
    {"org.signal.signal", "org.whispersystems.signal-desktop", {}},
    {"signal-desktop_signal-desktop", "org.whispersystems.signal-desktop", {}},
    {"telegramdesktop", "ru.keepcoder.Telegram", {}},
    {"telegram-desktop", "ru.keepcoder.Telegram", {}},
    {"org.telegram.desktop", "ru.keepcoder.Telegram", {}},
    {"telegram-desktop_telegram-desktop", "ru.keepcoder.Telegram", {}},
    {"skype", "com.skype.skype", {}},
    {"skypeforlinux", "com.skype.skype", {}},
    {"com.skype.client", "com.skype.skype", {}},
    {"skype_skypeforlinux", "com.skype.skype", {}},
    // Chat of our own rows (Debian 12: io.github.Hexchat.desktop StartupWMClass=Hexchat,
    // pidgin.desktop).
    {"hexchat", "io.github.Hexchat", {}},
    {"io.github.hexchat", "io.github.Hexchat", {}},
    {"pidgin", "pidgin", {}},

    // Mail: Thunderbird ("Mail" with class "thunderbird"; Flathub org.mozilla.Thunderbird, Snap
    // thunderbird_thunderbird); Debian 12: org.gnome.Evolution.desktop, org.gnome.Geary.desktop,
    // org.kde.kmail2.desktop (program kmail), claws-mail.desktop.
    {"thunderbird", "thunderbird", {}},
    {"thunderbird-esr", "thunderbird", {}},
    {"org.mozilla.thunderbird", "thunderbird", {}},
    {"thunderbird_thunderbird", "thunderbird", {}},
    {"evolution", "org.gnome.Evolution", {}},
    {"org.gnome.evolution", "org.gnome.Evolution", {}},
    {"geary", "org.gnome.Geary", {}},
    {"org.gnome.geary", "org.gnome.Geary", {}},
    {"kmail", "org.kde.kmail2", {}},
    {"org.kde.kmail2", "org.kde.kmail2", {}},
    {"claws-mail", "claws-mail", {}},

    // Office and documents. Debian 12: libreoffice-{writer,calc,impress,draw,startcenter}.desktop
    // with the same StartupWMClass (instance "libreoffice" or "soffice"; Flathub
    // org.libreoffice.LibreOffice); org.gnome.Evince.desktop (program evince);
    // org.kde.okular.desktop StartupWMClass=okular; atril.desktop; org.pwmt.zathura.desktop;
    // com.github.xournalpp.xournalpp.desktop StartupWMClass=xournalpp. Typora (catalogue):
    // "typora", Flathub io.typora.Typora.
    {"libreoffice-writer", "libreoffice-writer", {}},
    {"libreoffice-calc", "libreoffice-calc", {}},
    {"libreoffice-impress", "libreoffice-impress", {}},
    {"libreoffice-draw", "libreoffice-draw", {}},
    {"libreoffice-startcenter", "libreoffice-startcenter", {}},
    {"libreoffice", "libreoffice-startcenter", {}},
    {"soffice", "libreoffice-startcenter", {}},
    {"soffice.bin", "libreoffice-startcenter", {}},  // the process of every LibreOffice window
    {"org.libreoffice.libreoffice", "libreoffice-startcenter", {}},
    {"evince", "org.gnome.Evince", {}},
    {"org.gnome.evince", "org.gnome.Evince", {}},
    {"okular", "org.kde.okular", {}},
    {"org.kde.okular", "org.kde.okular", {}},
    {"atril", "atril", {}},
    {"zathura", "org.pwmt.zathura", {}},
    {"org.pwmt.zathura", "org.pwmt.zathura", {}},
    {"xournalpp", "com.github.xournalpp.xournalpp", {}},
    {"com.github.xournalpp.xournalpp", "com.github.xournalpp.xournalpp", {}},
    {"typora", "abnerworks.Typora", {}},
    {"io.typora.typora", "abnerworks.Typora", {}},

    // Design, photo and video editing. GIMP 2.10: "gimp"/"Gimp-2.10" (Debian 12 gimp.desktop runs
    // gimp-2.10; Flathub org.gimp.GIMP); Debian 12: org.inkscape.Inkscape.desktop (program
    // inkscape), org.kde.krita.desktop StartupWMClass=krita, org.darktable.darktable.desktop
    // StartupWMClass=darktable, scribus.desktop StartupWMClass=scribus, org.kde.kdenlive.desktop
    // StartupWMClass=kdenlive, org.shotcut.Shotcut.desktop StartupWMClass=Shotcut; Blender
    // "Blender" (Flathub org.blender.Blender). Catalogue products: DaVinci Resolve ("resolve"),
    // Figma through the community client figma-linux.
    {"gimp", "gimp", {}},
    {"gimp-2.10", "gimp", {}},
    {"gimp-3.0", "gimp", {}},
    {"org.gimp.gimp", "gimp", {}},
    {"inkscape", "org.inkscape.Inkscape", {}},
    {"org.inkscape.inkscape", "org.inkscape.Inkscape", {}},
    {"krita", "org.kde.krita", {}},
    {"org.kde.krita", "org.kde.krita", {}},
    {"blender", "blender", {}},
    {"org.blender.blender", "blender", {}},
    {"darktable", "org.darktable.darktable", {}},
    {"org.darktable.darktable", "org.darktable.darktable", {}},
    {"scribus", "scribus", {}},
    {"kdenlive", "org.kde.kdenlive", {}},
    {"org.kde.kdenlive", "org.kde.kdenlive", {}},
    {"shotcut", "org.shotcut.Shotcut", {}},
    {"org.shotcut.shotcut", "org.shotcut.Shotcut", {}},
    {"resolve", "com.blackmagic-design.DaVinciResolve", {}},
    {"figma-linux", "com.figma.Desktop", {}},
    {"io.github.figma_linux.figma_linux", "com.figma.Desktop", {}},

    // Video: VLC (catalogue; Debian 12 vlc.desktop, Qt "vlc"; Flathub org.videolan.VLC); our own
    // rows (Debian 12: mpv.desktop StartupWMClass=mpv, org.gnome.Totem.desktop (program totem),
    // io.github.celluloid_player.Celluloid.desktop with that StartupWMClass,
    // com.obsproject.Studio.desktop StartupWMClass=obs).
    {"vlc", "org.videolan.vlc", {}},
    {"org.videolan.vlc", "org.videolan.vlc", {}},
    {"mpv", "mpv", {}},
    {"io.mpv.mpv", "mpv", {}},
    {"totem", "org.gnome.Totem", {}},
    {"org.gnome.totem", "org.gnome.Totem", {}},
    {"celluloid", "io.github.celluloid_player.Celluloid", {}},
    {"io.github.celluloid_player.celluloid", "io.github.celluloid_player.Celluloid", {}},
    {"obs", "com.obsproject.Studio", {}},
    {"com.obsproject.studio", "com.obsproject.Studio", {}},

    // Passwords, calendars and planning: 1Password ("1Password"), Todoist (Flathub
    // com.todoist.Todoist); our own rows (Debian 12: org.keepassxc.KeePassXC.desktop
    // StartupWMClass=keepassxc, org.gnome.seahorse.Application.desktop (program seahorse),
    // org.gnome.Calendar.desktop (program gnome-calendar), org.kde.korganizer.desktop; Bitwarden:
    // "bitwarden", its application id com.bitwarden.desktop).
    {"1password", "com.1password.1password", {}},
    {"todoist", "com.todoist.mac.Todoist", {}},
    {"com.todoist.todoist", "com.todoist.mac.Todoist", {}},
    {"keepassxc", "org.keepassxc.KeePassXC", {}},
    {"org.keepassxc.keepassxc", "org.keepassxc.KeePassXC", {}},
    {"bitwarden", "com.bitwarden.desktop", {}},
    {"com.bitwarden.desktop", "com.bitwarden.desktop", {}},
    {"seahorse", "org.gnome.seahorse.Application", {}},
    {"org.gnome.seahorse.application", "org.gnome.seahorse.Application", {}},
    {"gnome-calendar", "org.gnome.Calendar", {}},
    {"org.gnome.calendar", "org.gnome.Calendar", {}},
    {"korganizer", "org.kde.korganizer", {}},
    {"org.kde.korganizer", "org.kde.korganizer", {}},

    // Settings and system tools of our own rows (Debian 12: org.gnome.Settings.desktop (program
    // gnome-control-center), systemsettings.desktop (programs systemsettings, systemsettings5),
    // xfce-settings-manager.desktop (program xfce4-settings-manager), org.gnome.tweaks.desktop
    // StartupWMClass=gnome-tweaks, gnome-system-monitor.desktop, plasma-systemmonitor's
    // org.kde.plasma-systemmonitor.desktop, org.gnome.DiskUtility.desktop (program gnome-disks),
    // org.gnome.Software.desktop (program gnome-software), synaptic.desktop
    // StartupWMClass=synaptic, pavucontrol.desktop).
    {"gnome-control-center", "org.gnome.Settings", {}},
    {"org.gnome.settings", "org.gnome.Settings", {}},
    {"systemsettings", "systemsettings", {}},
    {"systemsettings5", "systemsettings", {}},
    {"xfce4-settings-manager", "xfce-settings-manager", {}},
    {"xfce-settings-manager", "xfce-settings-manager", {}},
    {"gnome-tweaks", "org.gnome.tweaks", {}},
    {"org.gnome.tweaks", "org.gnome.tweaks", {}},
    {"gnome-system-monitor", "gnome-system-monitor", {}},
    {"org.gnome.systemmonitor", "gnome-system-monitor", {}},
    {"plasma-systemmonitor", "org.kde.plasma-systemmonitor", {}},
    {"org.kde.plasma-systemmonitor", "org.kde.plasma-systemmonitor", {}},
    {"gnome-disks", "org.gnome.DiskUtility", {}},
    {"org.gnome.diskutility", "org.gnome.DiskUtility", {}},
    {"gnome-software", "org.gnome.Software", {}},
    {"org.gnome.software", "org.gnome.Software", {}},
    {"synaptic", "synaptic", {}},
    {"pavucontrol", "pavucontrol", {}},
    {"org.pulseaudio.pavucontrol", "pavucontrol", {}},

    // File managers of our own rows (Debian 12: org.gnome.Nautilus.desktop (program nautilus,
    // GTK instance the application id), org.kde.dolphin.desktop StartupWMClass=dolphin,
    // thunar.desktop (program thunar, class "Thunar"), nemo.desktop, caja.desktop, pcmanfm.desktop,
    // pcmanfm-qt.desktop, org.kde.krusader.desktop StartupWMClass=krusader; Double Commander:
    // program doublecmd).
    {"nautilus", "org.gnome.Nautilus", {}},
    {"org.gnome.nautilus", "org.gnome.Nautilus", {}},
    {"dolphin", "org.kde.dolphin", {}},
    {"org.kde.dolphin", "org.kde.dolphin", {}},
    {"thunar", "thunar", {}},
    {"org.xfce.thunar", "thunar", {}},
    {"nemo", "nemo", {}},
    {"caja", "caja", {}},
    {"pcmanfm", "pcmanfm", {}},
    {"pcmanfm-qt", "pcmanfm-qt", {}},
    {"krusader", "org.kde.krusader", {}},
    {"org.kde.krusader", "org.kde.krusader", {}},
    {"doublecmd", "doublecmd", {}},
}};

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Each form with its row. Built once and never destroyed: the observer thread may still look up
// while the process exits.
using FormIndex = std::unordered_map<std::string_view, const LinuxApp*>;
const FormIndex& form_index() {
  static const FormIndex* index = [] {
    auto* built = new FormIndex();
    built->reserve(LINUX_APPS.size());
    for (const auto& row : LINUX_APPS) built->try_emplace(row.form, &row);
    return built;
  }();
  return *index;
}

// Longer than any form: lower-cased on the stack, the lookup allocates nothing.
constexpr std::size_t kFormBytes = 64;

const LinuxApp* find_form(std::string_view name) {
  if (name.empty() || name.size() > kFormBytes) return nullptr;
  std::array<char, kFormBytes> lower;
  std::transform(name.begin(), name.end(), lower.begin(), ascii_lower);
  const FormIndex& index = form_index();
  const auto it = index.find(std::string_view(lower.data(), name.size()));
  return it == index.end() ? nullptr : it->second;
}

// "card" followed by digits only: the cards themselves, not the file "cards" or the
// symbolic links named after card identifiers.
bool is_numbered(std::string_view name, std::string_view prefix, std::string_view suffix = {}) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

template <typename F>
bool any_entry(const std::filesystem::path& dir, F test) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (test(entry)) return true;
  }
  return false;
}

bool status_running(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  return line.starts_with("state: RUNNING");
}

// The kernel keeps this many bytes of a process's name in "comm".
constexpr std::size_t kCommBytes = 15;

std::string read_comm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

std::string executable_base_name(const std::filesystem::path& link) {
  std::error_code ec;
  std::string target = std::filesystem::read_symlink(link, ec).filename().string();
  if (ec) return {};
  // An executable replaced or removed since it started (an upgrade) is named so.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

}  // namespace

namespace {

// An application as found, before it is copied out: views into the tables or into an entry of
// the index that the finder keeps.
struct AppView {
  std::string_view id;
  std::string_view name;
};

AppView view_of_row(const apps::CatalogueRow& row, std::string_view as_read) {
  return {row.id, row.name.empty() ? as_read : row.name};
}
AppView view_of_row(const LinuxApp& row, std::string_view as_read) {
  return {row.id, row.name.empty() ? as_read : row.name};
}

// The application of an entry's windows: the catalogue's or the table's row for the entry's
// desktop id or StartupWMClass, so that a product is one application in every package form (and
// a Windows program under Wine the catalogue's, whatever its shortcut is called); else the entry
// itself, named by its Name.
AppView view_of_entry(const DesktopEntry& entry) {
  const std::string_view names[] = {entry.id, entry.startup_wm_class};
  for (const std::string_view name : names) {
    if (const apps::CatalogueRow* row = apps::find_row(name)) return view_of_row(*row, entry.name);
  }
  for (const std::string_view name : names) {
    if (const LinuxApp* row = find_form(name)) return view_of_row(*row, entry.name);
  }
  return {entry.id, entry.name};
}

// What a name (a WM_CLASS class or instance, an app_id, a process name) was found as. Names are
// asked in this order: the catalogue's row of that very identifier, else the installed entry
// for it, else the table's row. The catalogue comes first because an entry can mislead where
// the catalogue cannot: Wine's menu builder names the entry after the program's shortcut and
// writes no Categories, so "winword.exe" would lose its name, kind and meeting row.
class Finder {
 public:
  Finder() : index_(current_desktop_index()) {}

  // Whether `name` was found; `entry_of` gives the index's entry for it.
  template <typename EntryOf>
  bool find(std::string_view name, EntryOf entry_of) {
    if (name.empty()) return false;
    if (const apps::CatalogueRow* listed = apps::find_row(name)) {
      found_ = listed;
    } else if (const DesktopEntry* entry = index_ ? entry_of(*index_, name) : nullptr) {
      found_ = entry;
    } else if (const LinuxApp* mapped = find_form(name)) {
      found_ = mapped;
    } else {
      return false;
    }
    return true;
  }
  bool find_window_name(std::string_view name) {
    return find(name, [](const DesktopIndex& index, std::string_view n) { return index.for_window_name(n); });
  }

  // The application found, else the name as read itself; none when that is empty.
  std::optional<AppView> view(std::string_view as_read) const {
    if (const auto* row = std::get_if<const apps::CatalogueRow*>(&found_)) return view_of_row(**row, as_read);
    if (const auto* entry = std::get_if<const DesktopEntry*>(&found_)) return view_of_entry(**entry);
    if (const auto* row = std::get_if<const LinuxApp*>(&found_)) return view_of_row(**row, as_read);
    if (as_read.empty()) return std::nullopt;
    return AppView{as_read, as_read};
  }

  const DesktopIndex* index() const { return index_.get(); }

 private:
  std::shared_ptr<const DesktopIndex> index_;  // keeps a found entry alive
  std::variant<std::monostate, const apps::CatalogueRow*, const DesktopEntry*, const LinuxApp*> found_;
};

// The class before the instance, which is often a program or toolkit name ("Navigator",
// "libreoffice", "sun-awt-X11-XFramePeer"). A window whose names no one knows is its class as
// read (the instance without one), or, when `known_only`, nothing.
std::optional<AppView> find_window(Finder& finder, std::string_view instance, std::string_view klass,
                                   bool known_only = false) {
  const bool known = finder.find_window_name(klass) || finder.find_window_name(instance);
  if (!known && known_only) return std::nullopt;
  return finder.view(klass.empty() ? instance : klass);
}

WindowApp copy(const AppView& view) { return {std::string(view.id), std::string(view.name)}; }

}  // namespace

std::optional<WindowApp> app_for_class(std::string_view instance, std::string_view klass) {
  Finder finder;
  const auto view = find_window(finder, instance, klass);
  if (!view) return std::nullopt;
  return copy(*view);
}

std::optional<WindowApp> known_app_for_class(std::string_view instance, std::string_view klass) {
  Finder finder;
  const auto view = find_window(finder, instance, klass, /*known_only=*/true);
  if (!view) return std::nullopt;
  return copy(*view);
}

std::optional<std::string> app_id_for_class(std::string_view instance, std::string_view klass) {
  Finder finder;
  const auto view = find_window(finder, instance, klass);
  if (!view) return std::nullopt;
  return std::string(view->id);
}

std::optional<WindowApp> app_for_process(std::string_view process_name) {
  Finder finder;
  finder.find(process_name, [](const DesktopIndex& index, std::string_view n) { return index.for_program(n); });
  const auto view = finder.view(process_name);
  if (!view) return std::nullopt;
  return copy(*view);
}

std::string current_app_id(std::string_view recorded) {
  Finder finder;
  if (finder.index()) {
    if (const DesktopEntry* entry = finder.index()->entry(recorded)) {
      return std::string(view_of_entry(*entry).id);
    }
  }
  finder.find_window_name(recorded);
  if (const auto view = finder.view(recorded)) return std::string(view->id);
  return std::string(recorded);
}

std::optional<std::string> process_name(const std::filesystem::path& proc_root,
                                        std::int64_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::filesystem::path dir = proc_root / std::to_string(pid);
  std::string name = read_comm(dir / "comm");
  if (name.empty() || name.size() == kCommBytes) {
    std::string base = executable_base_name(dir / "exe");
    if (name.empty() || (base.size() > name.size() && base.starts_with(name))) name = std::move(base);
  }
  if (name.empty()) return std::nullopt;
  return engine::valid_utf8(name);
}

bool alsa_capture_running(const std::filesystem::path& root) {
  using Entry = std::filesystem::directory_entry;
  return any_entry(root, [](const Entry& card) {
    if (!is_numbered(card.path().filename().string(), "card")) return false;
    return any_entry(card.path(), [](const Entry& pcm) {
      if (!is_numbered(pcm.path().filename().string(), "pcm", "c")) return false;
      return any_entry(pcm.path(), [](const Entry& sub) {
        return is_numbered(sub.path().filename().string(), "sub") &&
               status_running(sub.path() / "status");
      });
    });
  });
}

}  // namespace observe
