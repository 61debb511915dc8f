import functools, http.server, os, sys, threading, time
fault_file, fault, release_file, request_log, gz_as_encoding = sys.argv[2:7]
lock = threading.Lock()
def released():
    return os.path.exists(release_file)
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm',
                      '.webmanifest': 'application/manifest+json', '.gz': 'application/octet-stream'}
    def log_message(self, *args):
        pass
    def log_request(self, code='-', size='-'):
        if request_log:
            with lock, open(request_log, 'a') as log:
                log.write('%s %s\n' % (self.path, int(code)))
    def end_headers(self):
        self.send_header('Cache-Control', 'no-store')
        if gz_as_encoding == 'yes' and self.path.split('?')[0].endswith('.gz'):
            self.send_header('Content-Encoding', 'gzip')
        super().end_headers()
    def fail(self):
        if fault == 'drop':
            self.close_connection = True
            return
        if fault == 'error':
            self.send_error(503)
            return
        body = open(self.translate_path(self.path), 'rb').read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body[:len(body) // 2])
        self.wfile.flush()
        while not released():
            time.sleep(0.02)
        self.close_connection = True
    def do_GET(self):
        if self.path.startswith('http://'):
            self.path = '/' + self.path.split('/', 3)[3] if self.path.count('/') >= 3 else '/'
        if fault_file and self.path.split('?')[0].endswith(fault_file) and not released():
            self.log_request(0)
            self.fail()
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
server.daemon_threads = True
print('serving on port', server.server_address[1], flush=True)
server.serve_forever()
