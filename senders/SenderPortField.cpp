/*
 * Moves a port number between a field and its variable, refusing on saving a number outside the
 * range.
 */
#include "senders/SenderPortField.h"

#include "platform/win32/MessageBox.h"

#include <QWidget>

#include <string>

void KVBExchangePort(vlm::ui::DataExchange& dx, int id, LONG& port, LONG lowest) {
    // Working on a copy keeps a refused entry out of port: with lowest 1, typing 70000 shows the
    // message and port keeps its earlier number.
    LONG typed = port;
    vlm::ui::DDX_Text(dx, id, typed);
    if (!dx.Saving() || dx.Failed()) {
        port = dx.Failed() ? port : typed;
        return;
    }
    if (typed < lowest || typed > kKVBHighestPort) {
        const std::string text = "Please enter an integer between " + std::to_string(lowest) + " and " +
                                 std::to_string(kKVBHighestPort) + ".";
        MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
        if (QWidget* control = dx.Control(id))
            control->setFocus();
        // Marks the exchange as failed, which tells the caller not to accept the page.
        dx.Fail();
        return;
    }
    port = typed;
}
