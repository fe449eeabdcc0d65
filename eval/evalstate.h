// Shared by the eval units: the working set of Evaluate; include this instead of defining another.
//
// One evaluation's scratch record: lives on the caller's stack and is discarded at return.
// Per-colour arrays are indexed by colour 0 white, 1 black; attack kinds by piece type.
#pragma once
#include <cstdint>

#include "board/bitboard.h"

// By piece type 1..6 (pawn..king); entry 0 is never read.
using T6 = int32_t[7];
using Tcolor = int32_t[2];
using TColorZone = TBitboard[2];
// [colour][kind]: kinds 1..5 pawn..queen attacks, 6 the king set (king attacks plus the king
// square), 0 the union of kinds 1..6.
using TAttacks = TBitboard[2][7];

struct TEvalState {
  TAttacks Attacks;
  TColorZone KingZone;      // empty unless the enemy has a queen's worth of pieces
  TColorZone PinnedPieces;
  TColorZone MobilityArea;
  Tcolor ScoreMg;           // terms credited to the colour
  Tcolor ScoreEg;
  Tcolor MobilityMg;
  Tcolor MobilityEg;
  Tcolor AttackerCount;     // pieces reaching the enemy king zone
  Tcolor AttackUnits;
  Tcolor BishopCount;
  Tcolor Shelter;           // shelter value of the colour's own king
  int32_t MgBase;           // white minus black: material, piece-square sums, pawn structure
  int32_t EgBase;
  int32_t ScaleWhite;       // working copies of the material entry's scales, in 64ths
  int32_t ScaleBlack;
  int32_t Phase;            // 0 bare endgame .. 32 full midgame
  int32_t MgTotal;          // white minus black, before the blend
  int32_t EgTotal;
};
