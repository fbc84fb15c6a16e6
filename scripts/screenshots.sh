#!/usr/bin/env bash
# Retakes the screen pictures of the README in docs/screenshots, each window at 1280 x 800 and the
# counting screen at 1280 x 860 (the size is set by the programs themselves, so no window manager is
# needed). Every picture is read back
# from a real X server (Xvfb, the xcb platform): what a person would see, not what a widget renders.
#     scripts/screenshots.sh [BUILD_DIR]        (default build/dev; configured with the GUI on)
# counting-sheet-en.png, counting-sheet-nl.png and counting-report-view.png: counting_screenshot
# starts the program as `tallywise --demo` does, in a temporary home; history.png and users.png:
# screens_screenshot over a temporary database; settings.png: the settings screen test's screenshot
# case under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
shots=docs/screenshots
cmake --build "$build" --target counting_screenshot screens_screenshot settings_screen_test tw_translations
bin=$build/bin
export QT_QPA_PLATFORM=xcb
on_x() { xvfb-run -a -s "-screen 0 1366x1024x24 -noreset" "$@"; }
on_x "$bin/counting_screenshot" enUS "$shots/counting-sheet-en.png" "$shots/counting-report-view.png"
on_x "$bin/counting_screenshot" nlNL "$shots/counting-sheet-nl.png"
on_x "$bin/screens_screenshot" "$bin/tallywise.lang" "$shots/history.png" "$shots/users.png"
TALLYWISE_SCREENSHOT="$PWD/$shots/settings.png" on_x \
  "$bin/settings_screen_test" --gtest_filter='SettingsScreenTest.Screenshot'
