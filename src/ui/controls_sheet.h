// The controls sheet of the overview camera, as text: the eighteen rows of actions with the
// keys they are bound to now, and the tricks a newcomer would not find alone. Rows whose keys
// are all at their defaults read as they always have ("W S A D", "CTRL"); a rebound key shows
// its name as the controls screen gives it. Pure: reads the binding table, draws nothing.
#pragma once
#include <string>
#include <vector>

struct controls_sheet_row {
    std::string action;
    std::string key;
};

// The sheet's eighteen rows, top to bottom.
std::vector<controls_sheet_row> controls_sheet_rows();
// The tricks, one line each, top to bottom (the first is the heading "TRICKS").
std::vector<std::string> controls_sheet_tricks();
