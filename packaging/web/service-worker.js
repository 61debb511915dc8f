// Velkor's copy of itself in the browser, so that the game starts with no
// network after the first visit. The build writes the list below from the
// site's own files (cmake/web_worker.cmake): each file's SHA-256, and the
// version, a hash of the whole list, which names this copy's cache. Every
// page this worker serves gets all its files from that one cache: the
// program's loader and the program, the themes and the page always belong
// to one version.
//
// A new version is a new worker with a new list. It fills its own cache
// beside the old one, copying every file whose hash has not changed and
// fetching only the others, then waits: the page that starts next takes it
// (page.js), never a game already running.
'use strict';

var VERSION = '@VELKOR_VERSION@';
var FILES = {
@VELKOR_FILES@};

var CACHE_PREFIX = 'velkor-';
var CACHE = CACHE_PREFIX + VERSION;
// Each cache keeps its own list beside its files: a later version reads it
// to know which files it can copy, and its presence says the cache is whole.
var LIST = 'velkor-files.json';
var START_NEXT_VERSION = 'start next version';

function url_of(name) {
  return new URL(name, self.registration.scope).href;
}

// The site's file a request asks for, or null for anything else: the folder
// itself is its page, and a query (index.html?touch) asks for the same file.
function file_asked(request) {
  var scope = self.registration.scope;
  if (request.method !== 'GET' || request.url.indexOf(scope) !== 0)
    return null;
  var name = request.url.slice(scope.length).split(/[?#]/)[0];
  if (name === '')
    name = 'index.html';
  return Object.prototype.hasOwnProperty.call(FILES, name) ? name : null;
}

function hex(buffer) {
  return Array.prototype.map.call(new Uint8Array(buffer), function(byte) {
    return (byte < 16 ? '0' : '') + byte.toString(16);
  }).join('');
}

// The file as this version lists it, from the site: a server that is part
// way through a new upload may still send another version's file, which
// fails the install (the browser tries again at a later start).
function fetch_file(name) {
  return fetch(url_of(name), { cache: 'no-cache' }).then(function(response) {
    if (!response.ok)
      throw new Error(name + ': ' + response.status);
    return response.clone().arrayBuffer().then(function(bytes) {
      return crypto.subtle.digest('SHA-256', bytes);
    }).then(function(digest) {
      if (hex(digest) !== FILES[name])
        throw new Error(name + ' is not the version ' + VERSION + ' lists');
      return response;
    });
  });
}

// The files of the other versions' whole caches, by name and hash: {cache, hash}.
function older_files() {
  return caches.keys().then(function(names) {
    var older = names.filter(function(name) { return name.indexOf(CACHE_PREFIX) === 0 && name !== CACHE; });
    return Promise.all(older.map(function(name) {
      return caches.open(name).then(function(cache) {
        return cache.match(url_of(LIST)).then(function(list) {
          return list ? list.json().then(function(files) { return { cache: cache, files: files }; }) : null;
        });
      });
    }));
  }).then(function(lists) {
    return lists.filter(Boolean);
  });
}

// A file of this version into its cache: copied from an older cache that
// holds the same bytes, else fetched.
function keep_file(cache, older, name) {
  return cache.match(url_of(name)).then(function(kept) {
    if (kept)
      return null;  // an earlier, interrupted install got it
    var same = older.filter(function(other) { return other.files[name] === FILES[name]; });
    var copied = same.length ? same[0].cache.match(url_of(name)) : Promise.resolve(null);
    return copied.then(function(response) {
      return response || fetch_file(name);
    }).then(function(response) {
      return cache.put(url_of(name), response);
    });
  });
}

function fill_cache() {
  return Promise.all([caches.open(CACHE), older_files()]).then(function(opened) {
    var cache = opened[0], older = opened[1];
    return cache.match(url_of(LIST)).then(function(whole) {
      if (whole)
        return null;
      return Promise.all(Object.keys(FILES).map(function(name) { return keep_file(cache, older, name); }))
        .then(function() {
          return cache.put(url_of(LIST), new Response(JSON.stringify(FILES), {
            headers: { 'Content-Type': 'application/json' }
          }));
        });
    });
  });
}

self.addEventListener('install', function(event) {
  event.waitUntil(fill_cache());
});

// Once this version serves, the older copies go.
self.addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(name) {
      return name.indexOf(CACHE_PREFIX) === 0 && name !== CACHE;
    }).map(function(name) { return caches.delete(name); }));
  }));
});

self.addEventListener('fetch', function(event) {
  var name = file_asked(event.request);
  if (name === null)
    return;
  event.respondWith(caches.open(CACHE).then(function(cache) {
    return cache.match(url_of(name));
  }).then(function(kept) {
    return kept || fetch(event.request);
  }));
});

// A page about to start asks the waiting version to take over. It does only
// while that page is the site's one window: a game in another would be
// switched to the new version under its feet.
self.addEventListener('message', function(event) {
  if (event.data !== START_NEXT_VERSION || !event.ports.length)
    return;
  var reply = event.ports[0];
  event.waitUntil(self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then(function(windows) {
    var ours = windows.filter(function(client) { return client.url.indexOf(self.registration.scope) === 0; });
    var alone = ours.length <= 1;
    reply.postMessage(alone ? 'taking over' : 'not now');
    return alone ? self.skipWaiting() : null;
  }));
});
