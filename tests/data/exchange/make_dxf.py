# Writes the DXF fixtures of the exchange tests with the Debian DXF library:
#   /usr/bin/python3 make_dxf.py   (python3-ezdxf)
import sys
import ezdxf

def build(version, name):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    # Two 3DFACEs: a quad (red, ACI 1) and a triangle (green, ACI 3; its
    # fourth corner repeats the third).
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], dxfattribs={"color": 1})
    msp.add_3dface([(2, 0, 0), (3, 0, 0), (2, 1, 0)], dxfattribs={"color": 3})
    # A closed box as a polyface mesh: 8 points, 6 quads.
    pf = msp.add_polyface(dxfattribs={"color": 5})
    v = [(5, 0, 0), (6, 0, 0), (6, 1, 0), (5, 1, 0), (5, 0, 1), (6, 0, 1), (6, 1, 1), (5, 1, 1)]
    for f in [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]:
        pf.append_face([v[i] for i in f])
    pf.optimize()
    # A 3 x 4 polygon mesh (2 x 3 quads).
    mesh = msp.add_polymesh(size=(3, 4), dxfattribs={"color": 2})
    for m in range(3):
        for n in range(4):
            mesh.set_mesh_vertex((m, n), (10 + n, m, 0.1 * m * n))
    doc.saveas(name)

build("R12", sys.argv[1] if len(sys.argv) > 1 else "ezdxf_r12.dxf")
build("R2018", sys.argv[2] if len(sys.argv) > 2 else "ezdxf_r2018.dxf")
