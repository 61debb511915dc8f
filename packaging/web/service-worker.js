// Velkor's copy of itself in the browser, so that the game starts with no
// network after the first visit. The build writes the list below from the
// site's own files (cmake/web_worker.cmake): each file's SHA-256, and the
// version, a hash of the whole list, which names this version's cache.
//
// Each page plays one version from its start to its end: a start (the
// page's navigation) takes the newest version whose cache is whole, and
// every file that page asks for afterwards comes from that version's cache,
// so that the program's loader and the program, the themes and the page
// always belong together. A new version fills its own cache beside the old
// ones, copying every file whose hash has not changed and fetching only the
// others; the next start plays it, whichever worker the browser runs then
// (every version serves every version's cache by the same rules), and a
// game already running goes on with the version it started with. A version's
// cache goes once no page plays it and a newer one is whole.
'use strict';

var VERSION = '@VELKOR_SITE_VERSION@';
var FILES = {
@VELKOR_FILES@};

// Every version's cache is named CACHE_PREFIX and its version; the pages'
// versions are kept apart from them, in PAGES.
var CACHE_PREFIX = 'velkor-';
var CACHE = CACHE_PREFIX + VERSION;
var PAGES = 'velkor:pages';
// Each cache keeps its own list beside its files: which files it holds and
// their hashes (a later version reads it to know which it can copy), and
// when it was last made whole (the newest whole cache is the version a
// start plays). Its presence says the cache is whole.
var LIST = 'velkor-files.json';
var ASK_VERSIONS = 'which versions';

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

// ---- the caches ------------------------------------------------------------------

// Every whole cache's list: {name, cache, list}, list being {version, files, made}.
function whole_caches() {
  return caches.keys().then(function(names) {
    return Promise.all(names.filter(function(name) {
      return name.indexOf(CACHE_PREFIX) === 0;
    }).map(function(name) {
      return caches.open(name).then(function(cache) {
        return cache.match(url_of(LIST)).then(function(kept) {
          return kept ? kept.json().then(function(list) { return { name: name, cache: cache, list: list }; }) : null;
        });
      });
    }));
  }).then(function(found) {
    return found.filter(Boolean);
  });
}

// The version a start plays: the whole cache made last, or none.
function newest_version() {
  return whole_caches().then(function(whole) {
    var newest = null;
    whole.forEach(function(one) {
      if (!newest || one.list.made > newest.list.made)
        newest = one;
    });
    return newest ? newest.list.version : null;
  });
}

// ---- installing a version ---------------------------------------------------------

// A file's answer, if it holds the bytes this version lists.
function checked(name, response) {
  return response.clone().arrayBuffer().then(function(bytes) {
    return crypto.subtle.digest('SHA-256', bytes);
  }).then(function(digest) {
    if (hex(digest) !== FILES[name])
      throw new Error(name + ' is not the version ' + VERSION + ' lists');
    return response;
  });
}

// The file as this version lists it, from the site: a server part way
// through a new upload may still send another version's file, which fails
// the install (the browser tries again at a later visit).
function fetch_file(name) {
  return fetch(url_of(name), { cache: 'no-cache' }).then(function(response) {
    if (!response.ok)
      throw new Error(name + ': ' + response.status);
    return checked(name, response);
  });
}

// What the page of a first visit fetched as it started (page.js hands it
// over), so that the copy does not fetch it a second time.
var FETCHED = 'velkor:fetched';

function handed_over(name) {
  return caches.open(FETCHED).then(function(staged) {
    return staged.match(url_of(name));
  }).then(function(kept) {
    return kept ? checked(name, kept).catch(function() { return null; }) : null;
  });
}

// A file of this version into its cache: copied from another version's
// cache that holds the same bytes, or from what the page handed over, else
// fetched. WebKitGTK hides the files a failed install put in its cache, yet
// keeps them: matched, they are not there, and a put of the same file leaves
// it hidden, unless the hidden one is deleted first.
function keep_file(cache, others, name) {
  return cache.match(url_of(name)).then(function(kept) {
    if (kept)
      return null;  // an earlier install of this version got it
    var same = others.filter(function(other) { return other.list.files[name] === FILES[name]; });
    var copied = same.length ? same[0].cache.match(url_of(name)) : Promise.resolve(null);
    return copied.then(function(response) {
      return response || handed_over(name);
    }).then(function(response) {
      return response || fetch_file(name);
    }).then(function(response) {
      return cache.delete(url_of(name)).then(function() {
        return cache.put(url_of(name), response);
      });
    });
  });
}

function copy_is_whole() {
  return caches.open(CACHE).then(function(cache) {
    return cache.match(url_of(LIST));
  }).then(function(list) {
    return !!list;
  });
}

// The list goes in last, and again when the cache was already whole: this
// version is then the newest, even one that comes back after a later one.
function fill_cache() {
  return Promise.all([caches.open(CACHE), whole_caches()]).then(function(opened) {
    var cache = opened[0];
    var others = opened[1].filter(function(other) { return other.name !== CACHE; });
    return Promise.all(Object.keys(FILES).map(function(name) { return keep_file(cache, others, name); }))
      .then(function() {
        var list = { version: VERSION, files: FILES, made: Date.now() };
        return cache.put(url_of(LIST), new Response(JSON.stringify(list), {
          headers: { 'Content-Type': 'application/json' }
        }));
      });
  });
}

// A failed install (the network went part way) keeps the files it has, each
// checked against its hash; the next install fetches only the rest. The
// cache has no list until it is whole, so no start plays it before then.
self.addEventListener('install', function(event) {
  event.waitUntil(fill_cache().then(function() {
    return caches.delete(FETCHED);
  }));
});

// ---- the pages' versions -----------------------------------------------------------

function page_key(id) {
  return url_of('velkor-page/' + encodeURIComponent(id));
}

function note_page_version(id, version) {
  if (!id || !version)
    return Promise.resolve();
  return caches.open(PAGES).then(function(pages) {
    return pages.put(page_key(id), new Response(version));
  });
}

function page_version(id) {
  if (!id)
    return Promise.resolve(null);
  return caches.open(PAGES).then(function(pages) {
    return pages.match(page_key(id));
  }).then(function(kept) {
    return kept ? kept.text() : null;
  });
}

// Forgets the pages that have gone, and the caches that only they played:
// every whole cache but the newest and those a living page plays goes. A
// cache being filled has no list yet and stays.
function drop_unplayed_versions(starting) {
  return Promise.all([
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }),
    caches.open(PAGES)
  ]).then(function(found) {
    var living = found[0].map(function(client) { return page_key(client.id); });
    if (starting)
      living.push(page_key(starting));
    var pages = found[1];
    return pages.keys().then(function(keys) {
      return Promise.all(keys.map(function(key) {
        if (living.indexOf(key.url) >= 0)
          return pages.match(key).then(function(kept) { return kept.text(); });
        return pages.delete(key).then(function() { return null; });
      }));
    });
  }).then(function(played) {
    return Promise.all([whole_caches(), newest_version()]).then(function(known) {
      return Promise.all(known[0].filter(function(one) {
        return one.list.version !== known[1] && played.indexOf(one.list.version) < 0;
      }).map(function(one) { return caches.delete(one.name); }));
    });
  });
}

// A first visit's page, which no worker served, is taken over once the copy
// is whole: what it asks for from then on (the manifest, and the icons the
// browser fetches for it) comes from the copy, not a second time from the
// network. A page another worker serves keeps it until it goes, so the
// takeover meets only pages of the version just made whole.
self.addEventListener('activate', function(event) {
  event.waitUntil(drop_unplayed_versions(null).then(function() {
    return self.clients.claim();
  }));
});

// ---- serving -------------------------------------------------------------------------

// A start plays the newest whole version, noted for the page it makes; any
// other request of a page gets the version that page started with. A page
// the worker has not noted (a browser that does not say which page a start
// makes) is noted at its first request, which comes as it starts.
function version_for(event) {
  if (event.request.mode === 'navigate') {
    return newest_version().then(function(version) {
      return note_page_version(event.resultingClientId, version).then(function() { return version; });
    });
  }
  return page_version(event.clientId).then(function(version) {
    if (version)
      return version;
    return newest_version().then(function(newest) {
      return note_page_version(event.clientId, newest).then(function() { return newest; });
    });
  });
}

self.addEventListener('fetch', function(event) {
  var name = file_asked(event.request);
  if (name === null)
    return;
  var version = version_for(event);
  event.respondWith(version.then(function(played) {
    return played ? caches.open(CACHE_PREFIX + played) : null;
  }).then(function(cache) {
    return cache ? cache.match(url_of(name)) : null;
  }).then(function(kept) {
    return kept || fetch(event.request);
  }));
  if (event.request.mode === 'navigate')
    event.waitUntil(version.then(function() { return drop_unplayed_versions(event.resultingClientId); }));
});

// A page asks which version it plays and which a start would play now: a
// newer one is ready when they differ. A page also asks that this version's
// copy be finished, when an install was cut short: a browser may have made
// such a worker the active one all the same. The answer says whether the
// copy is whole now.
var FINISH_COPY = 'finish the copy';

self.addEventListener('message', function(event) {
  if (event.data === FINISH_COPY && event.ports.length) {
    var answer = event.ports[0];
    event.waitUntil(copy_is_whole().then(function(whole) {
      // A whole copy is left as it is: making it anew would make it the
      // newest version again.
      return whole || fill_cache().then(function() { return caches.delete(FETCHED); });
    }).then(function() {
      answer.postMessage({ whole: true });
    }, function() {
      answer.postMessage({ whole: false });
    }));
    return;
  }
  if (event.data !== ASK_VERSIONS || !event.ports.length || !event.source)
    return;
  // The page that asks has started, and the one it replaced has gone.
  event.waitUntil(Promise.all([page_version(event.source.id), newest_version()]).then(function(versions) {
    event.ports[0].postMessage({ page: versions[0], newest: versions[1] });
    return drop_unplayed_versions(null);
  }));
});
