
const [folders, done] = arguments;
const hex = digest => Array.from(new Uint8Array(digest), byte => byte.toString(16).padStart(2, '0')).join('');
const hashed = themes => {
    const files = {};
    return Promise.all(themes.map(theme => Promise.all(Object.keys(theme || {}).map(name =>
        crypto.subtle.digest('SHA-256', theme[name]).then(digest => { files[name] = hex(digest); })))))
        .then(() => files);
};
const kept_in_time = folder => new Promise((found, lost) => {
    const started = performance.now();
    const look = () => kept_theme(folder).then(files => files ? found(files) :
        performance.now() - started > 20000 ? lost(folder + ' was never kept') : setTimeout(look, 100));
    look();
});
Promise.all(folders.map(folder => painted_files(folder).then(files => { keep_theme(folder, files); return files; })))
    .then(painted => hashed(painted))
    .then(painted => Promise.all(folders.map(kept_in_time)).then(hashed).then(kept => done({painted, kept})))
    .catch(failure => done({failure: String(failure)}));
