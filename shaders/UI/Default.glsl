// UI graphics: texture times vertex colour times _Color, premultiplied, as plain
// sprites draw, so the same blend presets work on a canvas.
@include Sprites/Default
