#pragma once
// The terminal that the headless launcher draws its progress line on: whether
// there is one, and how wide it is now.
#include <atomic>

namespace platform {

enum class Stream { Out, Err };

// Whether the stream is a terminal.
bool IsTerminal(Stream stream);

// Where the launcher is a window program that has no console of its own
// (Windows), connects the standard streams that are not redirected to the
// console of the program that started it, if it has one; elsewhere nothing.
void UseParentConsole();

// Watches a terminal's width: Columns() is the width now, asked of the
// terminal once at the start and again only after a resize signal. 0 when
// the stream is no terminal or does not tell its size.
class TerminalWidth {
public:
    explicit TerminalWidth(Stream stream);
    ~TerminalWidth();
    TerminalWidth(const TerminalWidth&) = delete;
    TerminalWidth& operator=(const TerminalWidth&) = delete;

    int Columns();

private:
    Stream stream_;
    int columns_ = 0;
    unsigned seenResizes_ = 0;
};

}  // namespace platform
