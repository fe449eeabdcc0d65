/*
 * Turns a position command into the board of SearchThreads[1] and the recent position keys in its
 * tree. The line is split into a set-up part and a move part. The set-up goes first, because each
 * move is parsed and checked for legality against the board its predecessors left. Tree[-1] to
 * Tree[1] then hold the latest keys, oldest first.
 */
#include "uci/position.h"

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "uci/io.h"
#include "uci/program.h"

namespace {

bool IsLegalInPosition(int32_t move, const TBoard& board) {
  TMoveList list;
  int n = GenerateLegalMoves(0, board, list);
  for (int i = 0; i < n; i++)
    if (list[i].Move == move) return true;
  return false;
}

}  // namespace

int32_t SquareFromText(const std::string& text) {
  for (int s = 0; s < 64; s++)
    if (text == SquareName[s]) return s;
  return -1;
}

int32_t ParseMove(const std::string& text, const TBoard& board) {
  int32_t from = SquareFromText(text.substr(0, 2));
  int32_t to = SquareFromText(text.substr(2, 2));
  // A token that names no square can be no move; 0 is never legal.
  if (from < 0 || to < 0) return 0;
  // Source in bits 0-5, target in bits 6-11, promotion piece from bit 12: squares 12 and 28 give
  // 12 + 64 * 28 = 1804.
  int32_t move = from + 64 * to;
  if (board.Squares[to] != 0) move |= CaptureFlag;
  // An en passant target square is empty, so the test above misses this capture.
  if ((board.Squares[from] == 1 || board.Squares[from] == -1) && to == board.EpSquare) move |= CaptureFlag;
  if (text.size() == 5) {
    switch (text[4]) {
      case 'n': move |= 2 << 12; break;
      case 'b': move |= 3 << 12; break;
      case 'r': move |= 4 << 12; break;
      case 'q': move |= 5 << 12; break;
      default: break;
    }
  }
  return move;
}

void ApplyMoveList(TBoard& board, Ttree& tree, const std::string& text) {
  // The added blank ends the last token too, so the find below always succeeds.
  std::string rest = TrimBlanks(text) + " ";
  uint64_t last = 0, beforeLast = 0;
  TUndo undo;
  do {
    size_t p = rest.find(' ');
    std::string token = TrimBlanks(rest.substr(0, p + 1));
    if (token.size() >= 4) {
      int32_t move = ParseMove(token, board);
      // Make-move trusts its input: the list ends at the first token that is no legal move.
      if (!IsLegalInPosition(move, board)) break;
      SaveUndo(board, undo);
      TCheckInfo info;
      FillCheckInfo(info, board);
      bool gives = GivesCheck(move, info, board);
      beforeLast = last;
      last = board.Key;
      MakeMove(move, board, undo, gives);
    }
    rest.erase(0, p + 1);
  } while (rest.size() >= 4);
  // After two moves these are the keys before the first and before the second; after one move
  // tree[-1] gets 0.
  tree[-1].Key = beforeLast;
  tree[0].Key = last;
}

void PositionCommand(const std::string& line) {
  std::string head = line, moves;
  size_t m = line.find("moves ");
  if (m != std::string::npos) {
    moves = line.substr(m + 5);
    head = line.substr(0, m);
  }
  std::string fen;
  size_t f = head.find("fen ");
  if (f != std::string::npos) fen = head.substr(f + 4);
  if (fen.empty() || fen == "startpos") fen = StartFen;
  TThread& root = SearchThreads[1];
  // A text the board cannot hold is rejected whole, its moves too: the position stays.
  if (!SetFen(fen, root.Board)) return;
  root.Tree[-1].Key = 0;
  root.Tree[0].Key = 0;
  ApplyMoveList(root.Board, root.Tree, moves);
  root.Tree[1].Key = root.Board.Key;
}
