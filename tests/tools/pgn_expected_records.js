// The training records a PGN of ../shared/tools/match should give, worked out with chess.js (the
// library that judges the match tool's games) rather than with the engine: one line "FEN;score;result"
// per record, the position before a scored move, its score in internal units and the game's result,
// both for the side to move. Positions in check, captures (en passant too), promotions, mate and
// tablebase scores and moves without a score give none.
//
//   node tests/tools/pgn_expected_records.js GAMES.pgn > EXPECTED
//
// chess.js is the match tool's, from its cache folder ($MATCH_DEPS, by default ~/.cache/vornhelm-match).
const fs = require('fs');
const os = require('os');
const path = require('path');

const deps = process.env.MATCH_DEPS || path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'),
                                                  'vornhelm-match');
const { Chess } = require(path.join(deps, 'node_modules', 'chess.js'));

const TB_WIN_IN_MAX_PLY = 31508;
const RESULTS = { '1-0': 1, '0-1': -1, '1/2-1/2': 0 };

// Centipawns as the engine prints them (value * 100 / 208, truncated) back to the middle of the values
// that print so.
function internal(cp) {
  const v = Math.trunc((Math.abs(cp) * 208 + (cp !== 0 ? 104 : 0)) / 100);
  return cp < 0 ? -v : v;
}

const text = fs.readFileSync(process.argv[2], 'utf8');
const out = [];
for (const game of text.split(/\n\n(?=\[)/)) {
  const tags = {};
  for (const m of game.matchAll(/^\[(\w+) "(.*)"\]$/gm)) tags[m[1]] = m[2];
  const moveText = game.replace(/^\[.*\]$/gm, '');
  const board = new Chess(tags.FEN || undefined);
  const white = RESULTS[tags.Result];
  let last = null; // the record waiting for the comment of its move
  for (const token of moveText.match(/\{[^}]*\}|\S+/g) || []) {
    if (token.startsWith('{')) {
      if (!last) continue;
      const word = token.slice(1, -1).trim().split(/\s+/)[0];
      const score = /^([+-]?)(\d+)\.(\d\d)\/\d+$/.exec(word);
      if (score && !last.skip) {
        const cp = (score[1] === '-' ? -1 : 1) * (Number(score[2]) * 100 + Number(score[3]));
        const value = internal(cp);
        if (Math.abs(value) < TB_WIN_IN_MAX_PLY)
          out.push(`${last.fen};${value};${last.turn === 'w' ? white : -white}`);
      }
      last = null;
      continue;
    }
    if (/^\d+\.+$/.test(token) || token in RESULTS || token === '*') continue;
    const fen = board.fen(), turn = board.turn(), check = board.inCheck();
    const move = board.move(token);
    last = { fen, turn, skip: check || move.isCapture() || move.isEnPassant() || move.isPromotion() };
  }
}
process.stdout.write(out.join('\n') + '\n');
