// Curved band skeletons: the atlas page as _MainTex times the slot colours
// times _Color, premultiplied (1, 10). Reads _MainTex, _Color, _Center,
// _AreaWidth, _AreaHeight; with HAS_ALPHAMASK also _AlphaMask with its texture
// scale and offset (_AlphaMask_ST, skeleton-local point to mask coordinate),
// _AlphaArea (x min, y min, x max, y max of the mask sprite) and _WorldToLocal.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _Center vector 0 0 100000 1
@property _AreaWidth float 100000
@property _AreaHeight float 100000
@property _AlphaMask texture white
@property _AlphaArea vector 0 0 1 1
@property _WorldToLocal matrix
@keywords HAS_ALPHAMASK
@blend 1 10
@cull off
@ztest off
@zwrite off
@include Include/CurveBandTextured
