
const done = arguments[arguments.length - 1];
const link = document.querySelector('link[rel="manifest"]');
if (!link)
    return done({error: 'the page links no manifest'});
fetch(link.href).then(response => response.json()).then(manifest => {
    const icons = (manifest.icons || []).map(icon => new Promise(resolve => {
        const image = new Image();
        const answer = () => resolve({src: icon.src, sizes: icon.sizes || '', type: icon.type || '',
                                      width: image.naturalWidth, height: image.naturalHeight});
        image.onload = answer;
        image.onerror = answer;
        image.src = new URL(icon.src, link.href).href;
    }));
    return Promise.all(icons).then(loaded => done({
        manifest: manifest, icons: loaded, folder: new URL('./', location.href).href,
        start_url: new URL(manifest.start_url || '', link.href).href,
        scope: new URL(manifest.scope || '', link.href).href}));
}).catch(error => done({error: String(error)}));
