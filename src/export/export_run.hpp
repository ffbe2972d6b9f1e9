#pragma once
// The export run: the new local messages of every configured GT area into the reply packet of
// its remote board.
namespace norve {

// Runs the whole export and returns.
void export_run();

// Whether the last export run left a reply file unpacked (its packet could not be written);
// a command-line export then ends with exit code 12.
bool export_left_reply_unpacked();

// Finishes the board under way, as the end of the board would: its reply file, which holds
// only whole messages, is packed. Also run by a fatal ending in the middle of a board;
// nothing when no board is under way.
void finish_board_under_way();

}  // namespace norve
