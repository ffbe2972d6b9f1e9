#pragma once
// The export run: the new local messages of every configured GT area into the reply packet of
// its remote board.
namespace norve {

// Runs the whole export and returns. When a reply packet could not be written, a command-line
// run ends the program with exit code 12 once every board has been done.
void export_run();

// Finishes the board under way, as the end of the board would: its reply file, which holds
// only whole messages, is packed. For a fatal ending in the middle of a board, right before
// fail_with_code; nothing when no board is under way.
void finish_board_under_way();

}  // namespace norve
