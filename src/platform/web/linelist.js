// The page's side of linelist: the screen as rows of text, keys from the
// keyboard, a read-only folder of files, and the module's waits. The module
// (linelist.wasm) calls the functions of `page` below; those that wait let
// the browser's event loop run until they are answered.
"use strict";

const area = document.getElementById("area");
const screen = document.getElementById("screen");
const cursor = document.getElementById("cursor");
const probe = document.getElementById("probe");
const statusLine = document.getElementById("status");
const again = document.getElementById("again");
const pick = document.getElementById("pick");
const folderLine = document.getElementById("folder");
const spoken = document.getElementById("spoken");

// The folder: each file under its own name (in its composed Unicode form,
// the form a typed name has), looked up exactly as typed, with its size
// when it was picked.
const folder = new Map();

function addFiles(files) {
  for (const file of files) folder.set(file.name.normalize("NFC"), { file, size: file.size });
  folderLine.textContent = "Files: " + [...folder.keys()].join(", ");
  folderLine.title = folderLine.textContent;
  changed();
}

pick.addEventListener("change", () => {
  addFiles(pick.files);
  area.focus();
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dropping");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dropping"));
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.classList.remove("dropping");
  addFiles(event.dataTransfer.files);
  area.focus();
});

// The record the module shares (web_platform.h, PageState), by offset.
const StateRows = 0;
const StateColumns = 4;
const StateBreak = 8;
const StateGlyphs = 12;

// What the module's keys and waits answer (web_platform.h).
const NoCharacter = -1;
const Wake = -2;

// The run going on, or the last one.
let run = null;

function words() {
  return new Int32Array(run.memory.buffer, run.state, 4);
}

function bytes(at, count) {
  return new Uint8Array(run.memory.buffer, at, count);
}

// The grid: as many cells as the area holds.
let grid = { rows: 0, columns: 0 };
let rowsShown = [];

// The grid the area holds: 25 by 80 where the font has no size (none is
// loaded).
function measure() {
  const cell = probe.getBoundingClientRect();
  const cellWidth = cell.width / probe.textContent.length;
  const style = getComputedStyle(area);
  const width = area.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const height = area.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
  const fits = (room, cell, otherwise) => (cell > 0 ? Math.max(1, Math.floor(room / cell)) : otherwise);
  return {
    width,
    height,
    cellWidth,
    cellHeight: cell.height,
    rows: fits(height, cell.height, 25),
    columns: fits(width, cellWidth, 80),
  };
}

// Tells the module of the window's size; a key wait ends, so that the new
// size is taken at once.
function takeSize() {
  const size = measure();
  if (!run || run.ended) return;
  const state = words();
  if (state[StateRows >> 2] === size.rows && state[StateColumns >> 2] === size.columns) return;
  state[StateRows >> 2] = size.rows;
  state[StateColumns >> 2] = size.columns;
  wake(Wake);
}
new ResizeObserver(takeSize).observe(area);

// The glyphs of the 256 bytes, from the module's own table.
let glyphs = null;

function glyphsOf(at) {
  const table = new Uint16Array(run.memory.buffer, at, 256);
  return Array.from(table, (code) => String.fromCharCode(code));
}

function setGrid(rows, columns) {
  grid = { rows, columns };
  while (rowsShown.length < rows) {
    const row = document.createElement("div");
    screen.insertBefore(row, cursor);
    rowsShown.push(row);
  }
  while (rowsShown.length > rows) rowsShown.pop().remove();
  screen.style.width = columns + "ch";
  changed();
}

// A row as text; a glyph outside ASCII in a cell of its own, so that a
// glyph from another font keeps the grid.
function showRow(row, at, count) {
  const cells = bytes(at, count);
  const line = rowsShown[row];
  let plain = "";
  let wide = false;
  for (const byte of cells) {
    const glyph = glyphs[byte];
    if (glyph.charCodeAt(0) >= 0x80) wide = true;
    plain += glyph;
  }
  if (!wide) {
    line.textContent = plain;
    // An empty row copies as an empty line.
    if (!plain) line.append(document.createElement("br"));
    return;
  }
  line.textContent = "";
  let text = "";
  for (const glyph of plain) {
    if (glyph.charCodeAt(0) < 0x80) {
      text += glyph;
      continue;
    }
    if (text) line.append(text);
    text = "";
    const cell = document.createElement("span");
    cell.textContent = glyph;
    line.append(cell);
  }
  if (text) line.append(text);
}

function showCursor(row, column) {
  changed();
  cursor.hidden = row < 0;
  if (row < 0) return;
  cursor.style.left = column + "ch";
  cursor.style.top = "calc(" + (row + 1) + " * 1.25em - 0.2em)";
  cursor.dataset.row = row;
  cursor.dataset.column = column;
}

// What a screen reader says at a wait: the cursor's row, once for each row
// the cursor comes to, so that a prompt is read as it comes.
let spokenRow = -1;

function speak() {
  const row = Number(cursor.dataset.row);
  if (cursor.hidden || row === spokenRow) return;
  spokenRow = row;
  spoken.textContent = rowsShown[row] ? rowsShown[row].textContent : "";
}

// The glyphs drawn since the page was loaded.
let drawn = 0;

// Keys typed and not yet read, and the wait for the next one; the key
// events the page has handled.
let keys = [];
let waiter = null;
let keyEvents = 0;

function wake(answer) {
  if (!waiter) return;
  const resolve = waiter;
  waiter = null;
  setState("running");
  resolve(answer);
}

function press(key) {
  if (!run || run.ended) return;
  if (waiter) wake(key);
  else keys.push(key);
}

function pressBreak() {
  if (!run || run.ended) return;
  words()[StateBreak >> 2] = 1;
  wake(Wake);
}

// The character a keyboard event types, as the module takes it: Enter,
// Backspace, Esc, Tab and Ctrl with a letter as their ASCII control
// characters; undefined for an event that is no key of the program's.
function keyOf(event) {
  const key = event.key;
  if (event.isComposing || key === "Dead" || key === "Unidentified") return undefined;
  const altGraph = event.getModifierState && event.getModifierState("AltGraph");
  const ctrl = event.ctrlKey && !altGraph;
  const alt = event.altKey && !altGraph;
  if (event.metaKey) return undefined;
  // Ctrl with a letter: the letter the key shows, or on a keyboard of
  // another script the Latin letter of its place.
  if (ctrl && !alt && /^[a-zA-Z]$/.test(key)) return key.toUpperCase().charCodeAt(0) - 0x40;
  if (ctrl && !alt && /^Key[A-Z]$/.test(event.code)) return event.code.charCodeAt(3) - 0x40;
  switch (key) {
    case "Enter": return 0x0d;
    case "Backspace": return 0x08;
    case "Escape": return 0x1b;
    case "Tab": return event.shiftKey ? undefined : 0x09;
    case "Shift": case "Control": case "Alt": case "AltGraph": case "Meta": case "CapsLock":
    case "NumLock": case "ScrollLock": case "Fn": case "OS":
      return undefined;
  }
  const characters = [...key];
  if (characters.length === 1 && !ctrl && !alt) return characters[0].codePointAt(0);
  return NoCharacter;
}

function isBreak(event) {
  return (event.key === "Cancel" || (event.code === "Pause" && event.ctrlKey));
}

document.addEventListener("keydown", (event) => {
  ++keyEvents;
  if (event.target instanceof HTMLInputElement || event.target instanceof HTMLButtonElement) return;
  if (!run || run.ended) return;
  if (isBreak(event)) {
    event.preventDefault();
    pressBreak();
    return;
  }
  const key = keyOf(event);
  if (key === undefined) return;
  if (key === 0x03) {
    // Ctrl-C copies what is selected; with nothing selected it is the break.
    if (String(getSelection())) return;
    event.preventDefault();
    pressBreak();
    return;
  }
  // Ctrl-V pastes: the text pasted is typed.
  if (key === 0x16) return;
  if (key !== NoCharacter) event.preventDefault();
  press(key);
});

// Text pasted is typed, a line end as Enter.
document.addEventListener("paste", (event) => {
  if (!run || run.ended) return;
  event.preventDefault();
  const text = event.clipboardData.getData("text/plain").replace(/\r\n?/g, "\n");
  for (const character of text) press(character === "\n" ? 0x0d : character.codePointAt(0));
});

// The state the page is in, for the one who watches it (a test): starting,
// running, waiting (for a key, nothing typed unread) or ended.
const watchers = [];

function changed() {
  for (let i = watchers.length - 1; i >= 0; --i) {
    if (watchers[i]()) watchers.splice(i, 1);
  }
}

function setState(state) {
  linelist.state = state;
  changed();
}

// Resolves once holds() is true.
function until(holds) {
  return new Promise((resolve) => {
    const done = () => holds() && (resolve(), true);
    if (!done()) watchers.push(done);
  });
}

window.linelist = {
  state: "starting",
  exitCode: null,
  bells: 0,
  // The key events the page has handled.
  get keys() { return keyEvents; },
  get grid() { return grid; },
  get drawn() { return drawn; },
  // Once count key events are handled and the program waits for the next
  // key, or has ended; with rows and columns, once it shows a grid of that
  // size.
  settled(count, rows, columns) {
    return until(() => linelist.state === "ended" ||
      (linelist.state === "waiting" && keyEvents >= count &&
       (!rows || (grid.rows === rows && grid.columns === columns))));
  },
  // Once count glyphs have been drawn, or the run has ended.
  drawing(count) {
    return until(() => linelist.state === "ended" || drawn >= count);
  },
  // Once the folder holds every one of the names.
  having(names) {
    return until(() => names.every((name) => folder.has(name)));
  },
  // The cell and what the window holds besides the grid, in CSS pixels.
  metrics() {
    const size = measure();
    return {
      cellWidth: size.cellWidth,
      cellHeight: size.cellHeight,
      chromeWidth: innerWidth - size.width,
      chromeHeight: innerHeight - size.height,
    };
  },
};

// The waits, and how the module is suspended in them.
let nextPause = null;
const pauses = new MessageChannel();
pauses.port1.onmessage = () => {
  const resolve = nextPause;
  nextPause = null;
  resolve();
};

let file = null;
const BlockBytes = 1 << 20;

// The block of the file from at, or null when it cannot be read: a file
// that is gone or changed since it was picked reads short, or not at all.
function readBlock(picked, at) {
  const wanted = Math.min(BlockBytes, picked.size - at);
  return picked.file.slice(at, at + BlockBytes).arrayBuffer().then(
    (buffer) => (buffer.byteLength === wanted ? new Uint8Array(buffer) : null), () => null);
}

class RunEnded {
  constructor(code) { this.code = code; }
}

const page = {
  row(row, at, count) {
    if (!glyphs) glyphs = glyphsOf(words()[StateGlyphs >> 2]);
    showRow(row, at, count);
    drawn += count;
  },
  grid: setGrid,
  cursor: showCursor,
  bell() {
    ++linelist.bells;
    document.body.classList.add("bell");
    setTimeout(() => document.body.classList.remove("bell"), 100);
  },
  clock() {
    return performance.now() >>> 0;
  },
  key() {
    if (keys.length) return keys.shift();
    speak();
    return new Promise((resolve) => {
      waiter = resolve;
      setState("waiting");
    });
  },
  pause() {
    return new Promise((resolve) => {
      nextPause = resolve;
      pauses.port2.postMessage(0);
    });
  },
  async open(at, count) {
    const name = String.fromCharCode(...new Uint16Array(run.memory.buffer, at, count));
    const picked = folder.get(name);
    if (!picked) return -1;
    const first = await readBlock(picked, 0);
    if (!first) return -1;
    file = { picked, at: first.length, next: Promise.resolve(first) };
    return 1;
  },
  async read(handle, at, size) {
    if (!file) return 0;
    const block = await file.next;
    if (!block || block.length === 0) return 0;
    // The next block is read while this one loads.
    file.next = readBlock(file.picked, file.at);
    file.at += block.length;
    const count = Math.min(block.length, size);
    bytes(at, count).set(block.subarray(0, count));
    return count;
  },
  close() {
    file = null;
  },
  exit(code) {
    throw new RunEnded(code);
  },
};

// The module waits by JavaScript Promise Integration: each of these calls
// is answered by a promise, and the module is suspended until it settles.
const Waits = ["key", "pause", "open", "read"];

function imports() {
  const answered = { ...page };
  for (const name of Waits) answered[name] = new WebAssembly.Suspending(page[name]);
  return { page: answered };
}

let compiled = null;

async function start() {
  setState("starting");
  statusLine.textContent = "";
  again.hidden = true;
  linelist.exitCode = null;
  keys = [];
  waiter = null;
  file = null;
  glyphs = null;
  spokenRow = -1;
  setGrid(0, 0);
  showCursor(-1, 0);
  let instance;
  try {
    if (!compiled) compiled = WebAssembly.compileStreaming(fetch("linelist.wasm"));
    instance = await WebAssembly.instantiate(await compiled, imports());
  } catch (error) {
    compiled = null;
    statusLine.textContent = "The program could not be loaded: " + error;
    again.hidden = false;
    setState("ended");
    return;
  }
  run = { memory: instance.exports.memory, state: instance.exports.state(), ended: false };
  const size = measure();
  const state = words();
  state[StateRows >> 2] = size.rows;
  state[StateColumns >> 2] = size.columns;
  setState("running");
  area.focus();
  try {
    await WebAssembly.promising(instance.exports.run)();
    end("The run stopped without an exit code.", null);
  } catch (error) {
    if (error instanceof RunEnded) end("The run ended with exit code " + error.code + ".", error.code);
    else end("The run stopped: " + error, null);
  }
}

function end(message, code) {
  run.ended = true;
  linelist.exitCode = code;
  statusLine.textContent = message;
  again.hidden = false;
  setState("ended");
}

again.addEventListener("click", () => start());

// The bundled example in the folder, then the run.
async function begin() {
  if (typeof WebAssembly !== "object" || typeof WebAssembly.Suspending !== "function") {
    statusLine.textContent = "This browser cannot run the program: it needs WebAssembly " +
      "with JavaScript Promise Integration (Chromium 137, Firefox 153 and later have it).";
    return;
  }
  try {
    const response = await fetch("LETTER.TXT");
    const blob = response.ok ? await response.blob() : null;
    // A file the user picked meanwhile keeps its name.
    if (blob && !folder.has("LETTER.TXT")) addFiles([new File([blob], "LETTER.TXT")]);
  } catch {
    // The page runs without its example.
  }
  start();
}

begin();
