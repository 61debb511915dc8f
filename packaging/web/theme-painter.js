// The page's painter of the themes' pictures, in a worker of its own so that
// painting never holds up the game: the art program's drawing, built for the
// browser (painter.js and painter.wasm.gz, from tools/draw_themes). The page
// fetches the painter's loader and its compiled program and sends them here,
// then the folder of each theme a coming map has; the answer is that theme's
// BMP files, named as the game reads them (earth/grass.bmp), the same bytes
// as the desktop's assets.
'use strict';

var painter_running = null;

function start(loader, program) {
  painter_running = new Promise(function(running) {
    self.Module = {
      instantiateWasm: function(imports, receive) {
        WebAssembly.instantiate(program, imports).then(receive);
        return {};
      },
      onRuntimeInitialized: running,
      print: function() {},
      printErr: function(text) { console.error('theme painter: ' + text); }
    };
  });
  importScripts(URL.createObjectURL(new Blob([loader], { type: 'text/javascript' })));
}

// The theme's files, read out of the painter's own files and then removed,
// so that its memory holds one theme at most.
function take_files(folder) {
  var FS = self.Module.FS;
  var files = {};
  if (!FS.analyzePath(folder).exists)
    return files;
  FS.readdir(folder).forEach(function(name) {
    if (name === '.' || name === '..')
      return;
    var path = folder + '/' + name;
    files[path] = FS.readFile(path);
    FS.unlink(path);
  });
  FS.rmdir(folder);
  return files;
}

function paint(folder, asked) {
  painter_running.then(function() {
    // A picture the painter could not draw is missing from the answer, and
    // the game names it.
    self.Module.ccall('paint_theme', 'number', ['string'], [folder]);
    var files = take_files(folder);
    var buffers = Object.keys(files).map(function(name) { return files[name].buffer; });
    self.postMessage({ asked: asked, files: files }, buffers);
  });
}

self.onmessage = function(event) {
  if (event.data.loader)
    start(event.data.loader, event.data.program);
  else if (event.data.paint)
    paint(event.data.paint, event.data.asked);
};
