// The game's page: loads the game when the page can, shows its loading, its
// messages and its end, keeps the browser's own actions off the game's keys,
// turns the touch buttons into the game's keys, and has the site kept in the
// browser for play with no network.
'use strict';

// The game's keys: the browser would act on some of them itself (F1 help,
// F3 find, F11 full screen, SPACE scrolls, ESC stops loading).
var GAME_KEYS = ['Escape', 'Space', 'F1', 'F2', 'F3', 'F11', 'KeyR'];

function element(id) {
  return document.getElementById(id);
}

function show_message(text) {
  var message = element('message');
  message.textContent = text;
  message.hidden = false;
}

function show_ended() {
  element('loading').hidden = true;
  element('ended').hidden = false;
  element('restart').focus();
}

// The loading notice shows until the program runs, and again whenever the
// game waits for a theme's pictures.
var program_running = false;
var themes_awaited = 0;

function show_loading() {
  var loading = element('loading');
  var was_hidden = loading.hidden;
  loading.hidden = program_running && themes_awaited === 0;
  if (loading.hidden && !was_hidden)
    element('screen').focus();
}

// emcc's loader reports its downloads as "Downloading data... (n/total)",
// and an empty text once the program runs.
function show_status(text) {
  if (!text) {
    program_running = true;
    show_loading();
    return;
  }
  var counts = /\((\d+)\/(\d+)\)/.exec(text);
  if (counts && Number(counts[2]) > 0)
    element('progress').value = Number(counts[1]) / Number(counts[2]);
  element('status').textContent = text.replace(/\s*\(\d+\/\d+\)/, '').replace(/^Downloading data/, 'Loading Velkor');
}

// ---- what the canvas shows, said again in the page's own text -------------------
// On a phone the canvas shows the game's status lines, its win and loss
// messages and the count R holds a few pixels high: the page says them again
// in its own text, in the game's own words, for as long as the canvas shows
// them. The game tells the page what reaches its screen as it does; the
// canvas shows the screen at the browser's next animation frame, and the
// page's text changes in that frame too, so the two never say different
// things. A frame the game shows copies its screen to the canvas at once,
// and the text changes at once with it.
var told = { level: -1, moves_used: -1, moves_allowed: -1, message: '', count: '' };
var told_changed = false;
var told_frame_asked = false;

function show_told() {
  if (!told_changed)
    return;
  told_changed = false;
  if (told.level >= 0) {
    element('play-level').textContent = told.level;
    element('play-moves').textContent = told.moves_used;
    element('play-allowed').textContent = told.moves_allowed;
    element('play-status').hidden = false;
  }
  element('play-message').textContent = told.message;
  element('play-count').textContent = told.count;
}

function show_told_at_next_frame() {
  told_changed = true;
  if (told_frame_asked)
    return;
  told_frame_asked = true;
  requestAnimationFrame(function() {
    told_frame_asked = false;
    show_told();
  });
}

// The level and the moves as the game's status lines show them, told
// whenever one changes.
function tell_play_status(level, moves_used, moves_allowed) {
  told.level = level;
  told.moves_used = moves_used;
  told.moves_allowed = moves_allowed;
  show_told_at_next_frame();
}

// "YOU ARE A WINNER!" or "BETTER LUCK NEXT TIME!" while its box shows; empty
// once it has gone.
function tell_message(text) {
  told.message = text;
  show_told_at_next_frame();
}

// "7 of 10" while R holds the count; empty once it has gone.
function tell_count(text) {
  told.count = text;
  show_told_at_next_frame();
}

// ---- the themes' pictures --------------------------------------------------------
// Each theme's pictures are one file beside the page, named after the theme's
// folder (cpu.tar): a ustar archive, each picture a 512-byte header (its name
// at 0, its size in octal at 124, its type at 156) and then its bytes,
// padded to 512. The game says which theme a coming map has as soon as it
// knows, and the page fetches that theme's file then, once; the program's
// in-memory files get its pictures at the paths the game reads on the
// desktop (cpu/grass.bmp). A theme that cannot be fetched leaves its
// pictures missing, and the game names the first one it needs.
var TAR_BLOCK = 512;
var themes = {};
var themes_arrived = {};

function tar_text(bytes, start, length) {
  var end = start;
  while (end < start + length && bytes[end] !== 0)
    end++;
  return String.fromCharCode.apply(null, bytes.subarray(start, end));
}

function unpack_theme(buffer) {
  var bytes = new Uint8Array(buffer);
  var FS = Module.FS;
  for (var at = 0; at + TAR_BLOCK <= bytes.length && bytes[at] !== 0;) {
    var name = tar_text(bytes, at, 100);
    var size = parseInt(tar_text(bytes, at + 124, 12), 8);
    var type = tar_text(bytes, at + 156, 1);
    at += TAR_BLOCK;
    if (type === '' || type === '0') {
      FS.mkdirTree(name.slice(0, name.lastIndexOf('/')));
      FS.writeFile(name, bytes.subarray(at, at + size));
    }
    at += Math.ceil(size / TAR_BLOCK) * TAR_BLOCK;
  }
}

function fetch_theme(folder) {
  if (!themes[folder]) {
    themes[folder] = fetch(folder + '.tar')
      .then(function(response) {
        if (!response.ok)
          throw new Error(response.status);
        return response.arrayBuffer();
      })
      .then(unpack_theme)
      .catch(function() {})
      .then(function() {
        themes_arrived[folder] = true;
        keep_offline_copy();
      });
  }
  return themes[folder];
}

// The game has drawn the theme of a coming map.
function theme_coming(folder) {
  fetch_theme(folder);
}

// The game builds a map of this theme: resolved once its pictures are in
// place, the loading notice showing while the game waits for them.
function theme_files(folder) {
  if (themes_arrived[folder])
    return Promise.resolve();
  themes_awaited++;
  element('status').textContent = 'Loading Velkor...';
  show_loading();
  return fetch_theme(folder).then(function() {
    themes_awaited--;
    show_loading();
  });
}

// ---- the copy kept for play with no network ------------------------------------
// service-worker.js keeps every file of the site in the browser, one cache
// per version, and serves a page all its files from the version it started
// with, with or without a network; a start plays the newest version whose
// cache is whole. The page asks for the worker once the first map's theme is
// in, so that its downloads never hold back the first frame, and says once
// when a newer version than the one it plays is ready: it starts next time.
// Browsers give a worker only to a page of a secure origin (https, or this
// machine itself): elsewhere the game plays from the network as it always
// has, and says nothing of it.
var WORKER = 'service-worker.js';
var ASK_VERSIONS = 'which versions';
var offline_copy_asked = false;
var update_told = false;

function can_keep_offline_copy() {
  return window.isSecureContext && 'serviceWorker' in navigator;
}

function tell_update_ready() {
  if (update_told)
    return;
  update_told = true;
  element('update').hidden = false;
}

// The worker that serves the page says which version the page plays and
// which a start would play now. A page the worker did not serve (the first
// visit's) plays what the site had then, and is told nothing.
function ask_versions() {
  var worker = navigator.serviceWorker.controller;
  if (!worker)
    return;
  var channel = new MessageChannel();
  channel.port1.onmessage = function(event) {
    var versions = event.data || {};
    if (versions.page && versions.newest && versions.page !== versions.newest)
      tell_update_ready();
  };
  worker.postMessage(ASK_VERSIONS, [channel.port2]);
}

// A new version's worker is installed once its cache is whole.
function watch_new_version(worker) {
  if (!worker)
    return;
  worker.addEventListener('statechange', function() {
    if (worker.state === 'installed' || worker.state === 'activated')
      ask_versions();
  });
}

function keep_offline_copy() {
  if (offline_copy_asked || !can_keep_offline_copy())
    return;
  offline_copy_asked = true;
  navigator.serviceWorker.register(WORKER).then(function(registration) {
    watch_new_version(registration.installing);
    registration.addEventListener('updatefound', function() {
      watch_new_version(registration.installing);
    });
    ask_versions();
    // A page that came from the copy looks for a newer version now, while
    // it plays, rather than at the browser's next look.
    if (registration.active)
      return registration.update();
  }).catch(function() {});  // no network now, or no worker allowed here: the game goes on as it is
}

var Module = {
  canvas: element('screen'),
  setStatus: show_status,
  // What the game says in a message box on the desktop.
  allegroMessage: show_message,
  velkorThemeComing: theme_coming,
  velkorThemeFiles: theme_files,
  velkorStatus: tell_play_status,
  velkorMessage: tell_message,
  velkorCount: tell_count,
  velkorShowTold: show_told,
  // The game has shut down in order (ESC).
  velkorEnded: show_ended,
  onAbort: function(what) {
    show_message('Velkor stopped: ' + what);
    show_ended();
  }
};

// Every error the page meets, in the order met, for whoever looks (the
// browser tests read it, in every browser, as not every browser's driver
// reads the console): errors nobody caught, files an element could not
// load, rejections nobody handled and console.error calls.
var page_errors = [];

// What was thrown, and where from when it knows (not every browser's stack
// names the error itself).
function describe(thrown) {
  return String(thrown) + (thrown && thrown.stack ? '\n' + thrown.stack : '');
}

var console_error = console.error;
console.error = function() {
  page_errors.push('console.error: ' + Array.prototype.map.call(arguments, describe).join(' '));
  return console_error.apply(console, arguments);
};

// A game that ends with exit() (after a message it could not go on from)
// ends the program by throwing its exit status up through the browser's
// callback, or the promise its wait was in: that is the end, not an error.
function take_exit(event, thrown) {
  if (thrown && thrown.name === 'ExitStatus') {
    event.preventDefault();
    show_ended();
    return true;
  }
  return false;
}

// Listened for as the event goes down to its target, to hear the errors of
// files too, which do not rise from their elements.
window.addEventListener('error', function(event) {
  if (event.target !== window)
    page_errors.push('could not load ' + (event.target.src || event.target.href || event.target.tagName));
  else if (!take_exit(event, event.error))
    page_errors.push(event.message + ' (' + event.filename + ':' + event.lineno + ')');
}, true);
window.addEventListener('unhandledrejection', function(event) {
  if (!take_exit(event, event.reason))
    page_errors.push('unhandled rejection: ' + describe(event.reason));
});

function keep_game_keys_from_browser(event) {
  if (GAME_KEYS.indexOf(event.code) >= 0)
    event.preventDefault();
}
window.addEventListener('keydown', keep_game_keys_from_browser);
window.addEventListener('keyup', keep_game_keys_from_browser);

// A touch button holds its key down while it is held: the game sees the
// page's key events, as from a keyboard.
function send_key(button, type) {
  window.dispatchEvent(new KeyboardEvent(type, { code: button.dataset.code, key: button.dataset.key }));
}

function laid_out_for_touch() {
  return document.body.classList.contains('touch');
}

// Buttons whose key stays down from one tap to the next on a touch screen
// (data-latch): the game counts the nodes only while R is held and a cell is
// clicked, which one finger could not do at once.
var latched_buttons = [];

function hold_key_while_pressed(button) {
  var held = false;
  var latched = false;
  var latches = button.dataset.latch !== undefined;
  function hold() {
    held = true;
    button.classList.add('held');
    if (latches)
      button.setAttribute('aria-pressed', 'true');
    send_key(button, 'keydown');
  }
  function let_go() {
    held = false;
    latched = false;
    button.classList.remove('held');
    if (latches)
      button.setAttribute('aria-pressed', 'false');
    send_key(button, 'keyup');
  }
  function press(event) {
    event.preventDefault();
    if (latched) {
      let_go();
      return;
    }
    if (event.pointerId !== undefined && button.setPointerCapture)
      button.setPointerCapture(event.pointerId);
    if (held)
      return;
    hold();
    latched = latches && laid_out_for_touch();
  }
  function release() {
    if (held && !latched)
      let_go();
  }
  button.addEventListener('pointerdown', press);
  button.addEventListener('pointerup', release);
  button.addEventListener('pointercancel', release);
  button.addEventListener('lostpointercapture', release);
  button.addEventListener('contextmenu', function(event) { event.preventDefault(); });
  if (latches) {
    button.setAttribute('aria-pressed', 'false');
    // Once the page is left or no longer laid out for touch, the key comes
    // up: the game lets go of every key as the page loses the focus, and
    // the button must not stay down with nothing to tap it up.
    latched_buttons.push(function() {
      if (latched)
        let_go();
    });
  }
}

function let_go_of_latched_keys() {
  latched_buttons.forEach(function(let_go) { let_go(); });
}

// A touch screen (its pointer is coarse), or ?touch anywhere: the page lays
// out for a hand, with the buttons in reach beside or below the board.
function lay_out_for_touch() {
  var asked = /(^|[?&])touch(=|&|$)/.test(location.search.slice(1));
  var coarse = window.matchMedia ? window.matchMedia('(pointer: coarse)') : null;
  function follow() {
    document.body.classList.toggle('touch', asked || (coarse !== null && coarse.matches));
    if (!laid_out_for_touch())
      let_go_of_latched_keys();
  }
  follow();
  if (coarse && coarse.addEventListener)
    coarse.addEventListener('change', follow);
}

function set_up_buttons() {
  lay_out_for_touch();
  document.querySelectorAll('#touch-keys button').forEach(hold_key_while_pressed);
  window.addEventListener('blur', let_go_of_latched_keys);
  // The whole page goes full screen, so that the bar with the level, the
  // moves and the buttons stays beside the board.
  element('fullscreen').addEventListener('click', function() {
    var page = document.documentElement;
    if (document.fullscreenElement)
      document.exitFullscreen();
    else if (page.requestFullscreen)
      page.requestFullscreen().catch(function() {});
  });
  element('restart').addEventListener('click', function() { location.reload(); });
}

// A page opened straight from the disk may not load the game's files: the
// browser refuses them, and the game would never start.
function start_game() {
  if (location.protocol === 'file:') {
    element('loading').hidden = true;
    show_message('Velkor cannot start from a page opened straight from the disk: the browser does not let ' +
                 'it load the game\'s files. Serve the folder and open it through the server: run ' +
                 'scripts/web --serve in Velkor\'s source and open the address it prints, or run ' +
                 '"python3 -m http.server" in this folder and open http://127.0.0.1:8000/.');
    return;
  }
  var source = element('program').content.querySelector('script');
  var program = document.createElement('script');
  program.src = source.getAttribute('src');
  program.async = true;
  program.onerror = function() {
    element('loading').hidden = true;
    show_message('Velkor could not be loaded (' + program.src + ').');
  };
  document.body.appendChild(program);
}

set_up_buttons();
start_game();
