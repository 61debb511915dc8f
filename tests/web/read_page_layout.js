
const box = e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const shown = e => !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
// A text's place and its smallest letters, the element's and all within it.
const text = id => {
    const e = document.getElementById(id);
    if (!shown(e) || !e.textContent.trim())
        return null;
    const fonts = [e, ...e.querySelectorAll('*')].map(e => parseFloat(getComputedStyle(e).fontSize));
    return {box: box(e), smallest_font: Math.min(...fonts), text: e.textContent.trim()};
};
return {
    viewport: [innerWidth, innerHeight],
    canvas: box(document.getElementById('screen')),
    buttons: [...document.querySelectorAll('button')].filter(shown).map(b => [b.id, box(b)]),
    status: text('play-status'),
    words: text('play-words'),
    about: text('about'),
    description: (document.querySelector('meta[name="description"]') || {}).content || '',
    turn_hint: shown(document.getElementById('turn-hint'))
};
