(function() {
  var put = CanvasRenderingContext2D.prototype.putImageData;
  var real_now = Date.now;
  var frames = window.velkorFrames = {
    first: null, last: null, count: 0, marks: {}, files: {}, origin: performance.timeOrigin, first_epoch: null,
    controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
    clock_start: PINNED_CLOCK_MS, clock_last: null, themes: [], viewport: null
  };
  var shift = PINNED_CLOCK_MS - real_now.call(Date);
  Date.now = function() {
    var now = real_now.call(Date) + shift;
    if (frames.first === null)
      frames.clock_last = now;
    return now;
  };
  function mark(name) {
    if (!(name in frames.marks))
      frames.marks[name] = performance.now();
  }
  function shows_status(image, dx, dy) {
    var data = image.data, w = image.width;
    for (var y = Math.max(0, 720 - dy); y < Math.min(image.height, 740 - dy); y++)
      for (var x = Math.max(0, 170 - dx); x < w; x++) {
        var i = (y * w + x) * 4;
        if (data[i] | data[i + 1] | data[i + 2])
          return true;
      }
    return false;
  }
  // Each file the page had in full, by its name: the bytes of its body as
  // served, the bytes that came over the connection (headers too, where the
  // engine tells), when it was asked for and when it had all arrived, and
  // each of its entries (what asked for it, when, the bytes it took). A file
  // an engine fetched twice has two entries: its body and its times count
  // once, the earliest entry's time and the most bytes either gives, and the
  // bytes over the connection are both entries' together.
  function files_loaded() {
    var entries = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
    entries.forEach(function(entry) {
      var name = entry.name.replace(/[?#].*$/, '').replace(/^.*\//, '') || 'index.html';
      var file = frames.files[name] ||
        { body: 0, transfer: 0, start: entry.startTime, end: entry.responseEnd, entries: [] };
      file.entries.push([entry.initiatorType, entry.startTime, entry.responseEnd, entry.transferSize || 0]);
      file.body = Math.max(file.body, entry.encodedBodySize || 0);
      file.transfer += entry.transferSize || 0;
      file.start = Math.min(file.start, entry.startTime);
      file.end = Math.min(file.end, entry.responseEnd);
      frames.files[name] = file;
    });
  }
  CanvasRenderingContext2D.prototype.putImageData = function(image, dx, dy) {
    put.apply(this, arguments);
    if (this.canvas.id !== 'screen')
      return;
    frames.count++;
    frames.last = performance.now();
    mark('first copy to the canvas');
    if (frames.first === null && shows_status(image, dx, dy)) {
      frames.first = frames.last;
      frames.first_epoch = real_now.call(Date);
      frames.viewport = [innerWidth, innerHeight, matchMedia('(pointer: coarse)').matches];
      files_loaded();
    }
  };

  function after(object, name, what) {
    var original = object[name];
    object[name] = function() {
      var result = original ? original.apply(this, arguments) : undefined;
      what.apply(this, arguments);
      return result;
    };
  }
  function watch_promise(object, name, started, done) {
    var original = object[name];
    if (!original)
      return;
    object[name] = function() {
      mark(started);
      return Promise.resolve(original.apply(this, arguments)).then(function(result) {
        mark(done);
        return result;
      });
    };
  }
  ['compileStreaming', 'instantiateStreaming', 'compile', 'instantiate'].forEach(function(name) {
    watch_promise(WebAssembly, name, 'wasm ' + name + ' asked', 'wasm ' + name + ' done');
  });
  var grow = WebAssembly.Memory.prototype.grow, grown = 0;
  WebAssembly.Memory.prototype.grow = function() {
    var result = grow.apply(this, arguments);
    mark('wasm memory grown ' + ++grown + (grown === 1 ? ' time' : ' times'));
    return result;
  };
  var array_buffer = Response.prototype.arrayBuffer;
  Response.prototype.arrayBuffer = function() {
    var theme = /\.tar$/.test(this.url.replace(/[?#].*$/, ''));
    return array_buffer.apply(this, arguments).then(function(bytes) {
      if (theme)
        mark('the theme file\'s bytes in the page');
      return bytes;
    });
  };
  function watch_module(module) {
    after(module, 'monitorRunDependencies', function(left) {
      if (left === 0)
        mark('run dependencies met');
    });
    after(module, 'onRuntimeInitialized', function() { mark('runtime ready, main() next'); });
    after(module, 'velkorThemeComing', function(folder) {
      mark('the game asks for its first theme');
      frames.themes.push(String(folder));
    });
    watch_promise(module, 'velkorThemeFiles', 'the game waits for its theme', 'the theme in the program\'s files');
  }
  // page.js sets Module first, the loader (velkor.js) sets it again as it starts.
  var module, sets = 0;
  Object.defineProperty(window, 'Module', {
    configurable: true, enumerable: true,
    get: function() { return module; },
    set: function(value) {
      sets++;
      if (sets === 1 && value)
        watch_module(value);
      if (sets === 2)
        mark('velkor.js runs');
      module = value;
    }
  });
})();
