// The entries of the display selector, "TX" to "TX & RX in one", by their place.
#ifndef TALVOREN_DISPLAY_MODE_H
#define TALVOREN_DISPLAY_MODE_H

enum class DisplayMode : int
{
    Tx = 0,        // "TX": the transmit pane alone
    Rx = 1,        // "RX": the receive pane alone
    TxRxInTwo = 2, // "TX & RX in two": both, one above the other
    TxRxInOne = 3, // "TX & RX in one": the combined pane
};

#endif
