// Curved band sprites. Reads _MainTex (and its _ST), _Color, _Center,
// _AreaWidth, _AreaHeight, _SrcBlend/_DstBlend; with HAS_ALPHAMASK also
// _AlphaMask, _AlphaMask_ST (item-local point to mask coordinate), _AlphaArea
// (the mask sprite's rectangle: x min, y min, x max, y max) and _WorldToLocal.
// Colour is premultiplied so the presets 1,10 / 1,1 / 2,1 all work.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _Center vector 0 0 100000 1
@property _AreaWidth float 100000
@property _AreaHeight float 100000
@property _SrcBlend int 1
@property _DstBlend int 10
@property _AlphaMask texture white
@property _AlphaArea vector 0 0 1 1
@property _WorldToLocal matrix
@keywords HAS_ALPHAMASK
@blend _SrcBlend _DstBlend
@cull off
@ztest off
@zwrite off
@include Include/CurveBandTextured
