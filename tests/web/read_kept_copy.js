
const done = arguments[arguments.length - 1];
const state = {secure: window.isSecureContext, worker: 'serviceWorker' in navigator, controlled: false,
               registration: null, caches: {}};
if (!state.secure || !state.worker)
    return done(state);
state.controlled = navigator.serviceWorker.controller !== null;
navigator.serviceWorker.getRegistration().then(registration => {
    const scope = registration ? registration.scope : new URL('./', location.href).href;
    if (registration)
        state.registration = {scope: scope, installing: !!registration.installing,
                              waiting: !!registration.waiting, active: !!registration.active};
    return caches.keys().then(names => Promise.all(names.map(name => caches.open(name).then(cache =>
        cache.keys().then(requests => Promise.all(requests.map(request =>
            cache.match(request).then(kept => kept.blob()).then(bytes => {
                const files = state.caches[name] || (state.caches[name] = {});
                files[request.url.startsWith(scope) ? request.url.slice(scope.length) : request.url] = bytes.size;
            }))))))));
}).then(() => done(state), error => { state.error = String(error); done(state); });
