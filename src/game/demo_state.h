// A demo keyframe of the client's match and world: what it takes to resume a recorded game
// from a moment in it. Written by the recorder, read by the player (and by tests). The
// layout of each section is in docs/demo-format.md.
//
// Times in a keyframe are on the recorder's game clock; the player runs its game clock on the
// same values, so what is read back needs no conversion.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct match_state;

// The uncompressed sections of a keyframe of `m` and of the client's world (its columns
// touched since the last keyframe: world_take_recent_columns).
void demo_state_write(const match_state& m, std::vector<uint8_t>& out);
// Only the message log and the centre message: what a match carries over from the map before,
// written where a file begins so that its start shows what the game showed.
void demo_state_write_messages(const match_state& m, std::vector<uint8_t>& out);
// Makes `m` what the keyframe says. Sections that do not read leave their part as it was and
// make the result false. The map's columns are not laid here: see below.
bool demo_state_apply(match_state& m, std::span<const uint8_t> keyframe);
// Lays the keyframe's changed columns over the client's world. Each keyframe holds the columns
// changed since the one before, so the map at a keyframe is the demo's map with the columns of
// every keyframe up to it laid over in order.
bool demo_state_apply_columns(std::span<const uint8_t> keyframe);
