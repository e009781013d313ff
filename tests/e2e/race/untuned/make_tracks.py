"""Writes the test tracks of tests/e2e/race (run from this folder): four layouts of the kinds
modders write, with no speed zones (tracks/), and the same four with zones set per bend by the
recipe of docs/tracks.md (tuned/tracks/: the bend's limit from its radius, from where a car at
the regime's top speed must brake, the bend itself in pieces a straight box covers). The races
on them are compared in RaceRunTests.cpp; the files are kept in the repository."""
import json, math
TAGS=[]

def rounded(poly, radii, straight_step=10.0, arc_step=8.0, arc_step_deg=0, ys=None):
    """Closed polygon with rounded corners -> list of (x, z, y) points along the path."""
    n = len(poly)
    segs = []  # list of (start, end) tangent points and arcs
    out = []
    corners = []
    for i in range(n):
        p0 = poly[i-1]; p1 = poly[i]; p2 = poly[(i+1) % n]
        d1 = (p1[0]-p0[0], p1[1]-p0[1]); l1 = math.hypot(*d1); d1 = (d1[0]/l1, d1[1]/l1)
        d2 = (p2[0]-p1[0], p2[1]-p1[1]); l2 = math.hypot(*d2); d2 = (d2[0]/l2, d2[1]/l2)
        cross = d1[0]*d2[1]-d1[1]*d2[0]
        dot = max(-1, min(1, d1[0]*d2[0]+d1[1]*d2[1]))
        th = math.acos(dot)
        R = radii[i] if isinstance(radii, list) else radii
        t = R*math.tan(th/2)
        a = (p1[0]-d1[0]*t, p1[1]-d1[1]*t)
        b = (p1[0]+d2[0]*t, p1[1]+d2[1]*t)
        # centre of the arc: to the side the road turns to
        side = 1 if cross > 0 else -1   # cross>0: turning left (in x,z with z forward, x right? handle generally)
        nrm = (-d1[1]*side, d1[0]*side)
        c = (a[0]+nrm[0]*R, a[1]+nrm[1]*R)
        corners.append((a, b, c, R, th, side))
    pts = []
    TAGS.clear()
    for i in range(n):
        a, b, c, R, th, side = corners[i]
        # arc from a to b around c
        a0 = math.atan2(a[1]-c[1], a[0]-c[0])
        steps = max(2, int(math.ceil(th*R/arc_step)))
        for k in range(steps+1):
            ang = a0 + side*th*k/steps
            pts.append((c[0]+R*math.cos(ang), c[1]+R*math.sin(ang)))
            TAGS.append((i, R))
        # straight from b to next corner's a
        na = corners[(i+1) % n][0]
        L = math.hypot(na[0]-b[0], na[1]-b[1])
        assert math.hypot(b[0]-corners[i][0][0], b[1]-corners[i][0][1]) >= 0 
        # the straight must not run backwards (arcs overlapping)
        d = (poly[(i+1)%n][0]-poly[i][0], poly[(i+1)%n][1]-poly[i][1])
        assert (na[0]-b[0])*d[0]+(na[1]-b[1])*d[1] >= -1e-6, ("corners overlap", i)
        if L < 1.0: continue
        m = max(1, int(math.ceil(L/straight_step)))
        for k in range(1, m):
            f = k/m
            pts.append((b[0]+(na[0]-b[0])*f, b[1]+(na[1]-b[1])*f))
            TAGS.append(None)
    out=[]; tags=[]
    for p,t in zip(pts, TAGS):
        if out and math.hypot(p[0]-out[-1][0], p[1]-out[-1][1]) < 1.5: continue
        out.append(p); tags.append(t)
    if math.hypot(out[0][0]-out[-1][0], out[0][1]-out[-1][1]) < 1.5: out.pop(); tags.pop()
    TAGS[:] = tags
    return out, corners

def arc_len(pts):
    s=[0.0]
    for i in range(1,len(pts)):
        s.append(s[-1]+math.hypot(pts[i][0]-pts[i-1][0], pts[i][1]-pts[i-1][1]))
    return s

def rotate_start(pts, start_index):
    global TAGS
    TAGS = TAGS[start_index:]+TAGS[:start_index]
    return pts[start_index:]+pts[:start_index]

def hand_zones(pts, tags, top=160.0, grip=0.95, decel=0.8*9.81):
    # one zone per bend by the docs' recipe: the bend's limit from its radius, starting where a
    # car at the top speed has to brake, to the end of the bend
    s=[0.0]
    for i in range(1,len(pts)):
        s.append(s[-1]+math.hypot(pts[i][0]-pts[i-1][0], pts[i][1]-pts[i-1][1]))
    L = s[-1]+math.hypot(pts[0][0]-pts[-1][0], pts[0][1]-pts[-1][1])
    bends={}
    for i,t in enumerate(tags):
        if t is None: continue
        c,R=t
        b=bends.setdefault(c,[s[i],s[i],R])
        b[0]=min(b[0],s[i]); b[1]=max(b[1],s[i])
    zones=[]
    for c,(a,e,R) in sorted(bends.items(), key=lambda kv: kv[1][0]):
        if e-a > L/2: continue
        lim = math.sqrt(grip*9.81*R)*3.6
        if lim >= top: continue
        v0=top/3.6; v=lim/3.6
        brake=(v0*v0-v*v)/(2*decel)
        f=a-brake-10
        def add(x, y):
            if x < 0: x += L; y += L
            zones.append({"from":round(x,1),"to":round(y,1),"limit":round(lim),"brake":True})
        add(f, a+5)           # the braking straight
        x = a
        while x < e:          # the bend itself, in pieces a straight box can cover
            add(x, min(e, x+20)+2); x += 20
    return zones

def track(name, caption, regime, laps, layout):
    return {"trackName": caption, "sceneName": "Track"+name, "laps": laps, "ais": 7, "regime": regime,
            "unlock": {"type": "Unlocked"}, "layout": layout}

def emit(name, caption, regime, pts, layout, heights=None):
    zl = dict(layout); zl["speedLimits"] = hand_zones(pts, TAGS, 120.0 if regime=="DriftRegime" else 160.0)
    emit1(name, caption, regime, pts, layout, heights, "tracks")
    emit1(name, caption, regime, pts, zl, heights, "tuned/tracks")

def emit1(name, caption, regime, pts, layout, heights, folder):
    P = []
    for i,(x,z) in enumerate(pts):
        p = {"x": round(x,2), "z": round(z,2)}
        if heights: p["y"] = round(heights[i],2)
        P.append(p)
    lay = dict(layout); lay["points"] = P
    json.dump(track(name, caption, regime, 2, lay), open(folder+'/'+name+'.json','w'), indent=1)

# 1. Hairpin with climb: two 360 m legs 30 m apart, 15 m hairpins; the road climbs 25 m up leg A.
poly = [(0,-20),(0,380),(30,380),(30,-20)]
pts, corners = rounded(poly, 15.0, straight_step=10)
# start on leg A (x==0, z about 60)
idx = min(range(len(pts)), key=lambda i: (abs(pts[i][0])>1, abs(pts[i][1]-60)))
pts = rotate_start(pts, idx)
hs=[]
for (x,z) in pts:
    f=max(0,min(1,(z-40)/300.0)); f=f*f*(3-2*f)
    hs.append(25.0*f)
emit("HairpinClimb","Hairpin Climb","RaceRegime",pts,{"width":10,"shoulder":5},hs)

# 2. Fast straight into a tight bend: 640 m straights, 25 m corners, 150 m short sides.
poly = [(0,-100),(0,600),(200,600),(200,-100)]
pts, _ = rounded(poly, 25.0, straight_step=10)
idx = min(range(len(pts)), key=lambda i: (abs(pts[i][0])>1, abs(pts[i][1]-0)))
emit("StraightIntoBend","Straight Into Bend","RaceRegime",rotate_start(pts, idx),{"width":12,"shoulder":6})

# 3. Narrow street circuit: 7 m wide, walls 1 m beyond the kerb, 1.5 m high, eight corners.
poly = [(0,-40),(0,200),(120,200),(120,110),(230,110),(230,-80),(90,-80),(90,-40)]
pts, _ = rounded(poly, [14,16,14,14,16,16,14,14], straight_step=10)
idx = min(range(len(pts)), key=lambda i: (abs(pts[i][0])>1, abs(pts[i][1]-40)))
emit("NarrowStreet","Narrow Street","RaceRegime",rotate_start(pts, idx),{"width":7,"shoulder":1,"barrierHeight":1.5,"kerbWidth":0.8})

# 4. Drift switchbacks: five linked tight bends up one side, a sweeping return.
poly = [(0,-60),(0,100),(50,140),(0,180),(50,220),(0,260),(0,320),(-110,320),(-110,-60)]
pts, _ = rounded(poly, [30,22,20,20,22,25,30,30,30], straight_step=10)
idx = min(range(len(pts)), key=lambda i: (abs(pts[i][0])>1, abs(pts[i][1]-0)))
emit("Switchbacks","Switchbacks","DriftRegime",rotate_start(pts, idx),{"width":14,"shoulder":8,"driftBarriers":True})
