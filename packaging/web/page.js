// The game's page: loads the game when the page can, shows its loading, its
// messages and its end, keeps the browser's own actions off the game's keys,
// turns the touch buttons and a gamepad's into the game's keys, and has the
// site kept in the browser for play with no network.
'use strict';

// The game's keys: the browser would act on some of them itself (F1 help,
// F3 find, F11 full screen, SPACE and the arrows scroll, ESC stops
// loading). The arrows and Enter are the game's only while the game has the
// focus: on one of the page's buttons they are the button's.
var GAME_KEYS = ['Escape', 'Space', 'F1', 'F2', 'F3', 'F11', 'KeyR'];
var BOARD_KEYS = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Enter', 'NumpadEnter'];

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

// emcc's loader says "Running..." as it starts the program, and an empty
// text once it runs; the page says itself what it loads or waits for.
function show_status(text) {
  if (!text) {
    program_running = true;
    show_loading();
  }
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
    first_frame_follows();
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

// ---- the game's files, on a patchy network ---------------------------------------
// The page fetches what the game needs itself, all at once: the program's
// loader and the program (velkor.js.gz, velkor.wasm.gz), and the themes'
// painter (theme-painter.js, the worker it runs in, and painter.js.gz,
// painter.wasm.gz). The loaders and programs are stored gzipped and
// unpacked here with the browser's own decompression; a host that unpacks
// them on the way already hands over the program itself, which is taken as
// it is. A file that fails to come (no network, an error answer, an answer
// that stalls) is asked for again after a pause that grows each time, the
// page saying that it waits for the network; only a host that says the file
// does not exist ends the wait, as waiting would not bring it. index.html
// starts the first requests from its head (velkor_first_requests), before
// this script has arrived.
var LOADER = 'velkor.js.gz';
var PROGRAM = 'velkor.wasm.gz';
var PAINTER_LOADER = 'painter.js.gz';
var PAINTER = 'painter.wasm.gz';
var PAINTER_SCRIPT = 'theme-painter.js';
// The files the page fetches itself, which index.html's head asks for.
var PAGE_FILES = [PROGRAM, LOADER, PAINTER, PAINTER_LOADER, PAINTER_SCRIPT];
var FIRST_PAUSE_MS = 1000;
var LONGEST_PAUSE_MS = 16000;
var STALL_MS = 10000;

function file_gone(status) {
  return status === 404 || status === 410;
}

// A stream's bytes, joined once it ends; `watch` is told of each part as it
// comes. The parts are joined here rather than in a Blob, which a browser
// may hand to another of its processes and back, taking longer than the copy.
function read_whole(stream, watch) {
  var reader = stream.getReader();
  var parts = [];
  var length = 0;
  function read() {
    watch();
    return reader.read().then(function(part) {
      if (part.done)
        return joined(parts, length);
      parts.push(part.value);
      length += part.value.length;
      return read();
    });
  }
  return read();
}

function joined(parts, length) {
  if (parts.length === 1 && parts[0].byteOffset === 0 && parts[0].byteLength === parts[0].buffer.byteLength)
    return parts[0].buffer;
  var whole = new Uint8Array(length);
  var at = 0;
  parts.forEach(function(part) {
    whole.set(part, at);
    at += part.length;
  });
  return whole.buffer;
}

// One request: its bytes once the answer is whole. A failure says whether
// the host said the file does not exist.
function fetch_once(name, started) {
  var stop = started ? started.stop : new AbortController();
  var stalled = null;
  function watch() {
    clearTimeout(stalled);
    stalled = setTimeout(function() { stop.abort(); }, STALL_MS);
  }
  watch();
  var asked = started ? started.request : fetch(name, { signal: stop.signal });
  var answered_at;
  return asked.then(function(response) {
    if (!response.ok)
      throw { gone: file_gone(response.status), why: 'the host answered ' + response.status };
    answered_at = performance.now();
    return read_whole(response.body, watch);
  }).then(function(bytes) {
    clearTimeout(stalled);
    body_ms[name] = performance.now() - answered_at;
    return bytes;
  }, function(failure) {
    clearTimeout(stalled);
    throw failure && failure.why ? failure : { gone: false, why: String(failure) };
  });
}

var network_waits = 0;

function show_network_wait(change) {
  network_waits += change;
  element('status').textContent = network_waits > 0 ? 'Velkor is waiting for the network...' : 'Loading Velkor...';
}

function pause(ms) {
  return new Promise(function(resume) { setTimeout(resume, ms); });
}

// The file's bytes, however many tries it takes; fails only for a file the
// host says does not exist. The first try is the one index.html's head
// started, where it started one.
function fetch_patiently(name) {
  var started = first_request(name);
  var wait_ms = FIRST_PAUSE_MS;
  var waiting = false;
  function attempt(request) {
    return request.catch(function(failure) {
      if (failure.gone)
        throw new Error('Velkor cannot load ' + name + ': the host says it does not exist.');
      if (!waiting) {
        waiting = true;
        show_network_wait(1);
      }
      var ms = wait_ms;
      wait_ms = Math.min(wait_ms * 2, LONGEST_PAUSE_MS);
      return pause(ms).then(function() { return attempt(fetch_once(name)); });
    });
  }
  return attempt(fetch_once(name, started)).then(function(bytes) {
    if (waiting)
      show_network_wait(-1);
    else
      came_at_once[name] = true;
    files_arrived++;
    element('progress').value = files_arrived / FILES_TO_LOAD;
    fetched[name] = bytes;
    return bytes;
  });
}

var FILES_TO_LOAD = PAGE_FILES.length;
// The files that came at the first asking, and how long each file's bytes
// took from its answer's start.
var came_at_once = {};
var body_ms = {};
var files_arrived = 0;
// What the page fetched, as the site stores it: the worker keeps these
// instead of fetching them again (keep_offline_copy).
var fetched = {};

// A gzipped file, unpacked; one a host unpacked on the way, as it came.
function unpacked(bytes) {
  var head = new Uint8Array(bytes, 0, 2);
  if (head[0] !== 0x1f || head[1] !== 0x8b)
    return Promise.resolve(bytes);
  var unpacking = new DecompressionStream('gzip');
  var writer = unpacking.writable.getWriter();
  writer.write(new Uint8Array(bytes));
  writer.close();
  return read_whole(unpacking.readable, function() {});
}

function first_request(name) {
  var started = window.velkor_first_requests;
  return started && started[name] ? started[name] : null;
}

function text_of(bytes) {
  return new TextDecoder().decode(bytes);
}

// Runs a loader's text as a script of the page.
function run_script(text) {
  var script = document.createElement('script');
  script.text = text;
  document.body.appendChild(script);
}

// ---- the themes' pictures ---------------------------------------------------------
// The themes are painted in the browser rather than downloaded: the art
// program's own drawing (tools/draw_themes), built for a web worker
// (theme-painter.js), paints a theme's BMP files byte for byte as the
// desktop's are, off the page's thread. The game says which theme a coming
// map has as soon as it knows, and the page has it painted then, once; the
// program's in-memory files get its pictures at the paths the game reads on
// the desktop (cpu/grass.bmp). A theme the painter could not paint leaves
// its pictures missing, and the game names the first one it needs.
var themes = {};
var themes_arrived = {};
var painter_parts = null;  // its loader, program and worker script, as fetched
var painter_ready = null;
// The painter program's SHA-256, which names the pictures it painted,
// worked out when first asked for.
var painter_key = function() {
  return Promise.reject(new Error('the painter was never asked for'));
};
// Each request to paint has a number of its own, which its answer carries.
var paint_answers = {};
var paints_asked = 0;

function start_painter() {
  var loader = fetch_patiently(PAINTER_LOADER).then(unpacked);
  var packed_painter = fetch_patiently(PAINTER);
  painter_key = function() {
    var key = packed_painter.then(sha256_hex);
    painter_key = function() { return key; };
    return key;
  };
  // The worker's own script comes as the page's other files do, asked for
  // again while the network fails it, and kept for the worker's copy.
  var script = fetch_patiently(PAINTER_SCRIPT);
  painter_parts = Promise.all([loader, packed_painter, script]);
  painter_parts.catch(show_load_failure);
}

// The painter is made when a theme is first to be painted, not before: its
// program's compiling would share the browser's compiler with the game's
// own start, which a start that needs no painting (pictures kept, or a
// fast line's packed theme) would wait for.
function painter() {
  if (!painter_ready)
    painter_ready = painter_parts.then(function(parts) {
      return Promise.all([parts[0], unpacked(parts[1]).then(WebAssembly.compile), parts[2]]);
    }).then(function(parts) {
      var painter = new Worker(URL.createObjectURL(new Blob([parts[2]], { type: 'text/javascript' })));
      painter.onmessage = function(event) {
        var answer = paint_answers[event.data.asked];
        delete paint_answers[event.data.asked];
        if (answer)
          answer(event.data.files || {});
      };
      painter.postMessage({ loader: text_of(parts[0]), program: parts[1] });
      return painter;
    });
  return painter_ready;
}

function put_theme_files(files) {
  var FS = Module.FS;
  Object.keys(files).forEach(function(name) {
    FS.mkdirTree(name.slice(0, name.lastIndexOf('/')));
    FS.writeFile(name, files[name]);
  });
}

function painted_files(folder) {
  return painter().then(function(painter) {
    return new Promise(function(painted) {
      var asked = ++paints_asked;
      paint_answers[asked] = painted;
      painter.postMessage({ paint: folder, asked: asked });
    });
  }, function() {
    // The painter cannot come (the page says why): the game waits.
    return new Promise(function() {});
  });
}

// ---- the painted pictures, kept -----------------------------------------------
// A theme painted once is kept in the browser's cache storage, one entry a
// theme in the packed themes' layout (the names, sizes and bytes untarred
// reads), and a later start reads it there instead of painting it again:
// painting takes a desktop a tenth of a second or more, a phone several
// times that. Each entry is named after the painter program's SHA-256, so
// that a new painter paints anew; the older painters' entries go as a new
// one is kept. Where the browser has no cache storage (a page that is not
// of a secure origin) every start paints.
var PAINTED = 'velkor:painted';

function can_keep_paintings() {
  return window.isSecureContext && typeof caches !== 'undefined' && !!(window.crypto && crypto.subtle);
}

function sha256_hex(bytes) {
  return crypto.subtle.digest('SHA-256', bytes).then(function(digest) {
    return Array.prototype.map.call(new Uint8Array(digest), function(byte) {
      return (byte < 16 ? '0' : '') + byte.toString(16);
    }).join('');
  });
}

function kept_name(key, folder) {
  return new URL('painted/' + key + '/' + folder + '.tar', location.href).href;
}

// The theme's kept pictures, or null where none are kept (or they cannot be
// read: then it is painted).
function kept_theme(folder) {
  if (!can_keep_paintings())
    return Promise.resolve(null);
  return Promise.all([painter_key(), caches.open(PAINTED)]).then(function(opened) {
    return opened[1].match(kept_name(opened[0], folder));
  }).then(function(kept) {
    return kept ? kept.arrayBuffer().then(untarred) : null;
  }).then(function(files) {
    return files && Object.keys(files).length ? files : null;
  }).catch(function() {
    return null;
  });
}

function tar_put_text(bytes, at, text) {
  for (var i = 0; i < text.length; i++)
    bytes[at + i] = text.charCodeAt(i);
}

function tarred(files) {
  var names = Object.keys(files);
  var length = 2 * TAR_BLOCK;
  names.forEach(function(name) {
    length += TAR_BLOCK + Math.ceil(files[name].length / TAR_BLOCK) * TAR_BLOCK;
  });
  var bytes = new Uint8Array(length);
  var at = 0;
  names.forEach(function(name) {
    tar_put_text(bytes, at, name);
    tar_put_text(bytes, at + 124, files[name].length.toString(8));
    tar_put_text(bytes, at + 156, '0');
    at += TAR_BLOCK;
    bytes.set(files[name], at);
    at += Math.ceil(files[name].length / TAR_BLOCK) * TAR_BLOCK;
  });
  return bytes.buffer;
}

// Kept once the first frame is shown, so that the copy never holds it back.
function keep_theme(folder, files) {
  if (!can_keep_paintings() || !Object.keys(files).length)
    return;
  after_first_frame(function() {
    Promise.all([painter_key(), caches.open(PAINTED)]).then(function(opened) {
      var name = kept_name(opened[0], folder);
      var kept = opened[1];
      var painter_folder = name.slice(0, name.lastIndexOf('/') + 1);
      return kept.keys().then(function(entries) {
        return Promise.all(entries.filter(function(entry) {
          return entry.url.indexOf(painter_folder) !== 0;
        }).map(function(older) {
          return kept.delete(older);
        }));
      }).then(function() {
        return kept.put(name, new Response(tarred(files)));
      });
    }).catch(function() {});  // not kept: the next start paints
  });
}

// ---- a fast line's shortcut -------------------------------------------------------
// Painting a theme takes a desktop a tenth of a second or more; a fast line
// brings the theme's pictures sooner. The site keeps each theme packed too
// (earth.tar.gz: a gzipped ustar file, each picture a 512-byte header, its
// name at 0, its size in octal at 124 and its type at 156, then its bytes
// padded to 512), and where the program came fast the first map's theme is
// fetched rather than painted: the same bytes. Painting at the same time
// would hold back the game's own start, on the same cores. A slow line
// never asks for the packed file, whose bytes would hold back the first
// frame; a packed file that fails or is late is painted instead.
var FAST_LINE_MS = 100;  // the program's 107 KB within this time: 1 MB a second or more
var TAR_BLOCK = 512;
// The packed file comes on a fast line in well under this; the painter then
// takes over from a line that has slowed.
var PACKED_PATIENCE_MS = 1000;

// The line is timed by the program's bytes alone, from its answer's first
// byte to its last: the wait before them says more of a busy page than of
// the line. The browser's own timing of the request gives them where it has
// it already (Firefox adds it a little later); else the page's reading of
// the answer, which a busy page makes longer but a slow line far longer. A
// page the worker serves took its program from the copy, which says nothing
// of the line: it paints.
function on_a_fast_line() {
  var served = 'serviceWorker' in navigator && navigator.serviceWorker.controller;
  if (served || !came_at_once[PROGRAM])
    return false;
  var timed = performance.getEntriesByName(new URL(PROGRAM, location.href).href);
  var last = timed[timed.length - 1];
  var ms = last && last.responseStart > 0 ? last.responseEnd - last.responseStart : body_ms[PROGRAM];
  return ms !== undefined && ms < FAST_LINE_MS;
}

function tar_text(bytes, start, length) {
  var end = start;
  while (end < start + length && bytes[end] !== 0)
    end++;
  return String.fromCharCode.apply(null, bytes.subarray(start, end));
}

function untarred(buffer) {
  var bytes = new Uint8Array(buffer);
  var files = {};
  for (var at = 0; at + TAR_BLOCK <= bytes.length && bytes[at] !== 0;) {
    var name = tar_text(bytes, at, 100);
    var size = parseInt(tar_text(bytes, at + 124, 12), 8);
    var type = tar_text(bytes, at + 156, 1);
    at += TAR_BLOCK;
    if (type === '' || type === '0')
      files[name] = bytes.subarray(at, at + size);  // the program's files take a copy of their own
    at += Math.ceil(size / TAR_BLOCK) * TAR_BLOCK;
  }
  return files;
}

function packed_files(folder) {
  return fetch(folder + '.tar.gz').then(function(response) {
    if (!response.ok)
      throw new Error(response.status);
    return read_whole(response.body, function() {});
  }).then(unpacked).then(untarred).catch(function() {
    return null;
  });
}

// On a fast line, the packed file's pictures, kept as the painter's would
// be: they are the same bytes. A packed file that fails, or has not come
// within PACKED_PATIENCE_MS, is painted instead, the first to come being
// used.
function packed_or_painted(folder) {
  return new Promise(function(done) {
    var painting = null;
    function paint() {
      if (!painting)
        painting = painted_and_kept(folder).then(done);
    }
    var patience = setTimeout(paint, PACKED_PATIENCE_MS);
    packed_files(folder).then(function(files) {
      clearTimeout(patience);
      if (!files)
        return paint();
      done(files);
      if (!painting)
        keep_theme(folder, files);
    });
  });
}

function painted_and_kept(folder) {
  return painted_files(folder).then(function(painted) {
    keep_theme(folder, painted);
    return painted;
  });
}

// The kept pictures where there are, else the painter's; on a fast line,
// which only a first visit measures (a page the worker serves has kept
// pictures), the packed file.
function paint_theme(folder, shortcut) {
  if (!themes[folder]) {
    var files = shortcut ? packed_or_painted(folder) : kept_theme(folder).then(function(kept) {
      return kept || painted_and_kept(folder);
    });
    themes[folder] = files.then(put_theme_files).catch(function() {}).then(function() {
      themes_arrived[folder] = true;
    });
  }
  return themes[folder];
}

var first_theme_told = false;

// The game has drawn the theme of a coming map.
function theme_coming(folder) {
  var first = !first_theme_told;
  first_theme_told = true;
  paint_theme(folder, first && on_a_fast_line());
}

// The game builds a map of this theme: resolved once its pictures are in
// place, the loading notice showing while the game waits for them.
function theme_files(folder) {
  if (themes_arrived[folder])
    return Promise.resolve();
  themes_awaited++;
  show_loading();
  return paint_theme(folder).then(function() {
    themes_awaited--;
    show_loading();
  });
}

// What the page needs only later (the manifest, with the icons a browser
// fetches for it, the worker's copy, the painted pictures kept) waits till
// the game's first frame is on the canvas, the page's text with it (the
// first status lines told): none of it shares the network or the page's
// thread with the first frame.
var first_frame_passed = false;
var first_frame_shown = false;
var after_first_frame_work = [];

function after_first_frame(work) {
  if (first_frame_shown)
    work();
  else
    after_first_frame_work.push(work);
}

function first_frame_follows() {
  if (first_frame_passed)
    return;
  first_frame_passed = true;
  // The frame the canvas shows now is painted before the next one.
  requestAnimationFrame(function() {
    first_frame_shown = true;
    if (!can_keep_offline_copy())
      add_manifest();
    keep_offline_copy();
    after_first_frame_work.splice(0).forEach(function(work) { work(); });
  });
}

function add_manifest() {
  var link = document.createElement('link');
  link.rel = 'manifest';
  link.href = 'manifest.webmanifest';
  document.head.appendChild(link);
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

// A first visit hands the worker what the page has fetched already, so that
// its copy fetches those files no second time; the worker takes a file from
// there only if it holds the bytes its version lists.
var FETCHED = 'velkor:fetched';

function hand_over_fetched_files() {
  if (navigator.serviceWorker.controller)
    return Promise.resolve();  // this page came from the copy
  return caches.open(FETCHED).then(function(staged) {
    return Promise.all(Object.keys(fetched).map(function(name) {
      return staged.put(new URL(name, location.href).href, new Response(fetched[name]));
    }));
  }).catch(function() {});
}

// A copy cut short (the network went, or the page was closed) is finished
// at the next chance: once the network is back, and again after pauses that
// grow, until the worker has a whole copy. A browser drops a registration
// whose first install failed, so each try registers the worker again.
var copy_wait_ms = FIRST_PAUSE_MS;
var copy_kept = false;

function later_copy_pause() {
  var ms = copy_wait_ms;
  copy_wait_ms = Math.min(copy_wait_ms * 2, LONGEST_PAUSE_MS);
  return ms;
}

function try_copy_later() {
  setTimeout(try_copy_again, later_copy_pause());
}

// The active worker finishes its version's copy, fetching only what it
// lacks, and says whether it is whole: a browser may make a worker whose
// install was cut short the active one all the same.
var FINISH_COPY = 'finish the copy';

// A worker that never answers (a browser may stop a worker between two of
// its events, its work part done) is asked again after a while.
var FINISH_ANSWER_MS = 20000;

function finish_copy(worker) {
  var channel = new MessageChannel();
  var unanswered = setTimeout(try_copy_later, FINISH_ANSWER_MS);
  channel.port1.onmessage = function(event) {
    clearTimeout(unanswered);
    if (event.data && event.data.whole)
      copy_kept = true;
    else
      try_copy_later();
  };
  worker.postMessage(FINISH_COPY, [channel.port2]);
}

function try_copy_again() {
  if (copy_kept)
    return;
  register_copy().then(function(registration) {
    // An install under way tells its own end (watch_copy).
    if (registration.active && !registration.installing)
      finish_copy(registration.active);
  }).catch(try_copy_later);
}

// An install that failed leaves its worker redundant: the copy is tried
// again after a pause.
function watch_copy(worker) {
  if (!worker)
    return;
  worker.addEventListener('statechange', function() {
    if (worker.state === 'activated')
      finish_copy(worker);
    else if (worker.state === 'redundant' && !copy_kept)
      try_copy_later();
  });
}

var registrations_watched = [];

function watch_registration(registration) {
  if (registrations_watched.indexOf(registration) >= 0)
    return;
  registrations_watched.push(registration);
  registration.addEventListener('updatefound', function() {
    watch_new_version(registration.installing);
    watch_copy(registration.installing);
  });
}

function register_copy() {
  return navigator.serviceWorker.register(WORKER).then(function(registration) {
    watch_new_version(registration.installing);
    watch_copy(registration.installing);
    watch_registration(registration);
    ask_versions();
    // A page that came from the copy looks for a newer version now, while
    // it plays, rather than at the browser's next look.
    if (registration.active)
      registration.update().catch(function() {});
    return registration;
  });
}

// With a worker, the manifest waits for the copy: once the worker serves
// the page, the icons a browser fetches for the manifest come from it.
function add_manifest_once_served() {
  if (navigator.serviceWorker.controller) {
    add_manifest();
    return;
  }
  navigator.serviceWorker.addEventListener('controllerchange', function added() {
    navigator.serviceWorker.removeEventListener('controllerchange', added);
    add_manifest();
  });
}

function keep_offline_copy() {
  if (offline_copy_asked || !can_keep_offline_copy())
    return;
  offline_copy_asked = true;
  add_manifest_once_served();
  window.addEventListener('online', try_copy_again);
  // No network now, or no worker allowed here: the game goes on as it is,
  // and the copy is tried again later.
  hand_over_fetched_files().then(register_copy).then(function(registration) {
    if (registration.active && !registration.installing)
      finish_copy(registration.active);
  }).catch(try_copy_later);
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
  var on_a_button = event.target && event.target.tagName === 'BUTTON';
  if (GAME_KEYS.indexOf(event.code) >= 0 || (BOARD_KEYS.indexOf(event.code) >= 0 && !on_a_button))
    event.preventDefault();
}
window.addEventListener('keydown', keep_game_keys_from_browser);
window.addEventListener('keyup', keep_game_keys_from_browser);

// A touch button holds its key down while it is held: the game sees the
// page's key events, as from a keyboard.
function send_game_key(code, key, type) {
  window.dispatchEvent(new KeyboardEvent(type, { code: code, key: key }));
}

function send_key(button, type) {
  send_game_key(button.dataset.code, button.dataset.key, type);
}

// ---- a gamepad ------------------------------------------------------------------
// A pad the browser reads with the standard mapping gives the game's keys:
// the D-pad the arrows, A Enter, Start SPACE, Y F3, LB and RB F1 and F2, and
// X held R held. The browser tells of a pad only through polling, so the
// page reads the pads at each animation frame, but only while one is
// connected: a still board with no pad costs what it did.
var PAD_KEYS = [
  { button: 12, code: 'ArrowUp', key: 'ArrowUp' },
  { button: 13, code: 'ArrowDown', key: 'ArrowDown' },
  { button: 14, code: 'ArrowLeft', key: 'ArrowLeft' },
  { button: 15, code: 'ArrowRight', key: 'ArrowRight' },
  { button: 0, code: 'Enter', key: 'Enter' },
  { button: 9, code: 'Space', key: ' ' },
  { button: 3, code: 'F3', key: 'F3' },
  { button: 4, code: 'F1', key: 'F1' },
  { button: 5, code: 'F2', key: 'F2' },
  { button: 2, code: 'KeyR', key: 'r' }
];
var pads_connected = 0;
var pad_reading = false;
var pad_keys_down = {};

function pad_buttons_down() {
  var down = {};
  var pads = navigator.getGamepads ? navigator.getGamepads() : [];
  Array.prototype.forEach.call(pads || [], function(pad) {
    if (!pad || pad.mapping !== 'standard')
      return;
    PAD_KEYS.forEach(function(pad_key) {
      var button = pad.buttons[pad_key.button];
      if (button && button.pressed)
        down[pad_key.code] = true;
    });
  });
  return down;
}

function read_pads() {
  var down = pads_connected > 0 ? pad_buttons_down() : {};
  PAD_KEYS.forEach(function(pad_key) {
    var now = !!down[pad_key.code];
    if (now !== !!pad_keys_down[pad_key.code])
      send_game_key(pad_key.code, pad_key.key, now ? 'keydown' : 'keyup');
    pad_keys_down[pad_key.code] = now;
  });
  pad_reading = pads_connected > 0;
  if (pad_reading)
    requestAnimationFrame(read_pads);
}

function watch_pads() {
  window.addEventListener('gamepadconnected', function() {
    pads_connected++;
    if (!pad_reading) {
      pad_reading = true;
      requestAnimationFrame(read_pads);
    }
  });
  window.addEventListener('gamepaddisconnected', function() {
    pads_connected = Math.max(0, pads_connected - 1);
  });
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
  watch_pads();
  document.querySelectorAll('#touch-keys button').forEach(hold_key_while_pressed);
  window.addEventListener('blur', let_go_of_latched_keys);
  // The whole page goes full screen, so that the bar with the level, the
  // moves and the buttons stays beside the board.
  element('fullscreen').addEventListener('click', function() {
    // The keys go back to the game, not to the button.
    element('screen').focus();
    var page = document.documentElement;
    if (document.fullscreenElement)
      document.exitFullscreen();
    else if (page.requestFullscreen)
      page.requestFullscreen().catch(function() {});
  });
  element('restart').addEventListener('click', function() { location.reload(); });
}

function show_load_failure(failure) {
  element('loading').hidden = true;
  show_message(failure && failure.message ? failure.message : 'Velkor could not be loaded (' + failure + ').');
}

// The program, instantiated from the bytes the page fetched, when the loader
// asks for it.
function program_from(bytes) {
  return function(imports, receive) {
    bytes.then(function(program) {
      return WebAssembly.instantiate(program, imports);
    }).then(function(made) {
      receive(made.instance);
    }).catch(show_load_failure);
    return {};
  };
}

// A page opened straight from the disk may not load the game's files: the
// browser refuses them, and the game would never start. A browser that
// cannot unpack the programs cannot run them either.
function start_game() {
  if (location.protocol === 'file:') {
    element('loading').hidden = true;
    show_message('Velkor cannot start from a page opened straight from the disk: the browser does not let ' +
                 'it load the game\'s files. Serve the folder and open it through the server: run ' +
                 'scripts/web --serve in Velkor\'s source and open the address it prints, or run ' +
                 '"python3 -m http.server" in this folder and open http://127.0.0.1:8000/.');
    return;
  }
  if (typeof DecompressionStream !== 'function' || typeof Worker !== 'function') {
    show_load_failure(new Error('Velkor needs a newer browser: this one cannot unpack the game\'s program.'));
    return;
  }
  start_painter();
  var program = fetch_patiently(PROGRAM).then(unpacked);
  program.catch(function() {});
  Module.instantiateWasm = program_from(program);
  fetch_patiently(LOADER).then(unpacked).then(function(loader) {
    run_script(text_of(loader));
  }).catch(show_load_failure);
}

set_up_buttons();
start_game();
